/*
 * Sends requests through the dispatcher and compares the replies with the exact text and JSON that
 * callers receive. An Inbox collects what a request's responder sends, so each test can check both
 * the content and that there was one reply. The first tests use the contract's own ping; the later
 * ones use a small local table with bodies that count, throw, wait or are absent. Synchronous
 * cases run on an inline executor, while the task tests use a real runtime or an executor that
 * refuses work. Bodies share the global run counter and the gate, so the tests depend on when
 * these are reset or opened.
 */
#include "contract/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>

#include "contract/reply.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace tess::contract {
namespace {

using json::Json;

// Collects the replies one request produces.
struct Inbox {
  // Replies may arrive from a runtime thread while the test is polling size().
  std::mutex mu;
  std::vector<Reply> replies;
  // The callback keeps a pointer to this inbox, so the inbox must outlive the responder and any
  // task that holds it.
  Responder responder(const std::string& name) {
    return Responder(name, [this](Reply r) {
      std::lock_guard lock(mu);
      replies.push_back(std::move(r));
    });
  }
  std::size_t size() {
    std::lock_guard lock(mu);
    return replies.size();
  }
};

CommandRequest request(Inbox& inbox, std::string name, Payload payload) {
  // The name is needed twice, by the request and by its responder, so it is copied and not moved.
  return CommandRequest{name, std::move(payload), inbox.responder(name)};
}

Reply call(std::string name, Payload payload) {
  Inbox inbox;
  ManagedState state;
  InlineExecutor tasks;
  EXPECT_TRUE(dispatch_command(request(inbox, std::move(name), std::move(payload)), state, tasks));
  EXPECT_EQ(inbox.size(), 1u);
  // With no reply the check above has already failed; a blank reply avoids calling front() on an
  // empty vector.
  return inbox.replies.empty() ? Reply{} : inbox.replies.front();
}

TEST(Dispatch, PingIsAnsweredInline) {
  auto r = call("ping", Json::parse(R"({"name":"  Ada  "})"));
  ASSERT_TRUE(r.ok);
  // ok_json is JSON text, so a string result includes its quotes.
  EXPECT_EQ(r.ok_json, "\"pong: Ada\"");
  r = call("ping", Json::parse(R"({"name":" \t "})"));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"InvalidInput","message":"name must not be empty"})"));
}

TEST(Dispatch, NamesMatchExactly) {
  for (std::string name : {"Ping", "PING", "ping ", " ping", "pin", "pingx", ""}) {
    Inbox inbox;
    ManagedState state;
    InlineExecutor tasks;
    // Kept in a variable because a declined request is still used after the call: its responder
    // and name serve to send the not-found reply.
    auto req = request(inbox, name, Json::parse(R"({"name":"x"})"));
    EXPECT_FALSE(dispatch_command(std::move(req), state, tasks)) << name;
    EXPECT_EQ(inbox.size(), 0u) << name;
    EXPECT_TRUE(req.responder.pending()) << "a declined request stays with the caller: " << name;
    std::move(req.responder).respond(Reply::failure(Json(command_not_found(req.name))));
    EXPECT_EQ(inbox.replies.at(0).error, Json("Command " + name + " not found"));
  }
}

TEST(Dispatch, RefusedArgumentsNameTheKeyAndTheCommand) {
  const std::string prefix = "invalid args `name` for command `ping`: ";
  struct Case {
    Payload payload;
    std::string reason;
  };
  // Payloads that are not objects, such as [1] or null, count as having no keys, and key case
  // matters. A key present with null is a type error for a string, not a missing key.
  const std::vector<Case> cases = {
      {Json::object(), "command ping missing required key name"},
      {Json::parse("[1]"), "command ping missing required key name"},
      {Json(nullptr), "command ping missing required key name"},
      {Json::parse(R"({"Name":"x"})"), "command ping missing required key name"},
      {Json::parse(R"({"name":5})"), "invalid type: integer `5`, expected a string"},
      {Json::parse(R"({"name":null})"), "invalid type: null, expected a string"},
      {Bytes{1, 2, 3}, "command ping expected a value for key name but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto r = call("ping", c.payload);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, Json(prefix + c.reason));
  }
}

TEST(Dispatch, UnitReply) {
  EXPECT_EQ(contract::unit_reply(Status{}).ok_json, "null");
  auto r = contract::unit_reply(fail(AppError::not_found()));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"NotFound"})"));
}

// A small table of our own for what the contract's commands cannot show yet.
struct Counter {
  std::atomic<int> calls{0};
};

std::atomic<int> body_runs{0};

// A step of none counts as 1. The total lives in the managed Counter and so carries over between
// calls, while body_runs shows whether the body was entered at all.
Result<std::int64_t> count(Counter& c, std::optional<std::int64_t> step) {
  ++body_runs;
  c.calls += static_cast<int>(step.value_or(1));
  return c.calls.load();
}
// Covers three endings: a standard exception, a thrown value with no message, and a normal return.
Result<std::string> boom(std::string how) {
  ++body_runs;
  if (how == "throw") throw std::runtime_error("kaboom");
  if (how == "int") throw 42;
  return how;
}
Status wait_for(std::int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return {};
}
// A task that runs until the test lets it end.
std::promise<void> gate;
// Shared so that it can be waited on more than once. It must be defined after the promise it comes
// from, and the promise can be fulfilled only once, so a single test opens the gate.
std::shared_future<void> gate_opened = gate.get_future().share();
Status held() {
  gate_opened.wait();
  return {};
}

Result<std::tuple<std::string, double, std::int64_t, std::optional<std::string>>> wire_forms() {
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Had it passed
  // through a double, the reply would end in 992.
  return std::tuple<std::string, double, std::int64_t, std::optional<std::string>>{
      "x", std::numeric_limits<double>::quiet_NaN(), 9007199254740993, std::nullopt};
}
Result<std::optional<std::int64_t>> nothing() { return std::nullopt; }

const std::vector<CommandDef>& table() {
  // boom is listed under two names to run the same body in both modes, and later has a signature
  // but no body.
  static const std::vector<CommandDef> t = {
      command<&count>("count", Mode::Sync, {"step"}),
      command<&boom>("boom", Mode::Sync, {"how"}),
      command<&boom>("boom_later", Mode::Async, {"how"}),
      command<&wait_for>("wait_for", Mode::Async, {"ms"}),
      command<&held>("held", Mode::Async, {}),
      command<&wire_forms>("wire_forms", Mode::Sync, {}),
      command<&nothing>("nothing", Mode::Sync, {}),
      unbuilt<Result<std::vector<std::string>>(std::string, std::optional<bool>)>("later", Mode::Sync,
                                                                                  {"material_id", "flag"}),
  };
  return t;
}

struct Local : ::testing::Test {
  Reply run(std::string name, Payload payload) {
    Inbox inbox;
    EXPECT_TRUE(dispatch_command(index, request(inbox, std::move(name), std::move(payload)), state, tasks));
    EXPECT_EQ(inbox.size(), 1u);
    return inbox.replies.empty() ? Reply{} : inbox.replies.front();
  }
  // body_runs is global and would otherwise carry counts over from earlier tests; the members
  // below are new for each test.
  void SetUp() override { body_runs = 0; }
  CommandIndex index{table()};
  ManagedState state;
  InlineExecutor tasks;
};

TEST_F(Local, MissingStateRefusesBeforeTheBody) {
  // An empty object is valid here because step is optional, so the refusal can only come from the
  // missing state.
  auto r = run("count", Json::object());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, Json("state not managed for field `tess::contract::(anonymous namespace)::Counter` on command "
                          "`count`. You must call `.manage()` before using this command"));
  EXPECT_EQ(body_runs, 0);
  Counter c;
  // From here the total grows from call to call: a step of 2 gives 2, null adds 1 for 3, and the
  // array adds 1 for 4.
  state.manage(c);
  EXPECT_EQ(run("count", Json::parse(R"({"step":2})")).ok_json, "2");
  EXPECT_EQ(run("count", Json::parse(R"({"step":null})")).ok_json, "3");
  EXPECT_EQ(run("count", Json::parse("[]")).ok_json, "4");  // not an object: the optional is none
  r = run("count", Json::parse(R"({"step":1.5})"));
  EXPECT_EQ(r.error, Json("invalid args `step` for command `count`: invalid type: floating point `1.5`, expected i64"));
  // An optional argument may be absent from JSON, but a bytes payload is refused even for it.
  r = run("count", Bytes{});
  EXPECT_EQ(r.error, Json("invalid args `step` for command `count`: command count expected a value for key step but "
                          "the IPC call used a bytes payload"));
  // Three accepted calls ran the body; the two refused ones did not reach it.
  EXPECT_EQ(body_runs, 3);
}

TEST_F(Local, StrayExceptionsAreAnsweredAsInternal) {
  auto r = run("boom", Json::parse(R"({"how":"throw"})"));
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"Internal","message":"command boom failed: kaboom"})"));
  // A thrown int has no message, so the reply names only the command.
  r = run("boom", Json::parse(R"({"how":"int"})"));
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"Internal","message":"command boom failed"})"));
  EXPECT_EQ(run("boom", Json::parse(R"({"how":"fine"})")).ok_json, "\"fine\"");
}

TEST_F(Local, RepliesUseTheWireForms) {
  // A tuple is an array, a non-finite real is null, a 64-bit integer a plain number, none is null.
  EXPECT_EQ(run("wire_forms", Json(nullptr)).ok_json, R"(["x",null,9007199254740993,null])");
  EXPECT_EQ(run("nothing", Bytes{}).ok_json, "null");  // no arguments: the payload is not looked at
}

TEST_F(Local, UnbuiltCommandDecodesThenAnswersNotAvailable) {
  auto r = run("later", Json::parse(R"({"materialId":"m1"})"));
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"Internal","message":"not available in this build: later"})"));
  // Argument errors win over the not-available answer, which shows that decoding comes first.
  r = run("later", Json::parse(R"({"flag":true})"));
  EXPECT_EQ(r.error, Json("invalid args `materialId` for command `later`: command later missing required key "
                          "materialId"));
  r = run("later", Json::parse(R"({"materialId":"m1","flag":"yes"})"));
  EXPECT_EQ(r.error, Json("invalid args `flag` for command `later`: invalid type: string \"yes\", expected a boolean"));
  EXPECT_EQ(unbuilt_commands(table()), std::vector<std::string>{"later"});
}

TEST(DispatchTasks, AsyncCommandsReturnAtOnceAndAnswerFromTheTask) {
  CommandIndex index(table());
  ManagedState state;
  // Declared outside the block so that they outlive the runtime and its tasks, which write to
  // them.
  Inbox slow, fast, refused, thrown;
  {
    runtime::Runtime rt(1, 4);  // a thread for each task; its end waits for the running ones
    RuntimeExecutor pool(rt);
    EXPECT_TRUE(dispatch_command(index, request(slow, "held", Json::object()), state, pool));
    EXPECT_TRUE(dispatch_command(index, request(fast, "wait_for", Json::parse(R"({"ms":0})")), state, pool));
    EXPECT_TRUE(dispatch_command(index, request(refused, "boom_later", Json::object()), state, pool));
    EXPECT_TRUE(dispatch_command(index, request(thrown, "boom_later", Json::parse(R"({"how":"throw"})")), state, pool));
    EXPECT_EQ(slow.size(), 0u);
    // Not fatal on purpose of order: leaving the test here would skip opening the gate, and the
    // runtime's end would wait for held without end.
    EXPECT_TRUE(test_support::eventually([&] { return fast.size() == 1; }));
    EXPECT_EQ(slow.size(), 0u) << "the earlier request, still running, did not hold up the later one";
    gate.set_value();
  }
  // The runtime has ended and waited for its tasks, so the replies can be read without polling.
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(slow.replies[0].ok_json, "null");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.replies[0].error,
            Json("invalid args `how` for command `boom_later`: command boom_later missing required key how"));
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown.replies[0].error["kind"], "Internal");
}

// A runtime that refuses every task (shutting down).
struct Refusing final : TaskExecutor {
  // The task is destroyed without having run, and its responder goes with it; that is when the
  // failure reply is sent.
  void spawn(std::move_only_function<void()>) override { throw std::runtime_error("stopped"); }
};

TEST(DispatchTasks, TaskThatNeverRunsStillGetsOneReply) {
  CommandIndex index(table());
  ManagedState state;
  Refusing tasks;
  Inbox inbox;
  // Still true: the command was found and its request taken, even though the task could not start.
  EXPECT_TRUE(dispatch_command(index, request(inbox, "wait_for", Json::parse(R"({"ms":0})")), state, tasks));
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.replies[0].error,
            Json::parse(R"({"kind":"Internal","message":"command wait_for ended without a reply"})"));
}

TEST(DispatchTasks, ResponderAnswersOnce) {
  Inbox inbox;
  {
    Responder r = inbox.responder("x");
    Responder moved = std::move(r);
    std::move(moved).respond(Reply::success("1"));
    std::move(moved).respond(Reply::success("2"));
    // r gave up its reply when it was moved from, so this sends nothing. The block then ends
    // before the count, so that the destructors are shown to add no reply either.
    std::move(r).respond(Reply::success("3"));
  }
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.replies[0].ok_json, "1");
}

}  // namespace
}  // namespace tess::contract
