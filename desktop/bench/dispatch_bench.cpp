// The command dispatcher called directly with `ping`: the floor under the bridge's round trip.

#include <benchmark/benchmark.h>

#include "contract/dispatch.hpp"

namespace {

void BM_DispatchPing(benchmark::State& st) {
  tess::contract::ManagedState state;
  tess::contract::InlineExecutor tasks;
  for (auto _ : st) {
    std::string out;
    tess::contract::CommandRequest request{
        "ping", tess::contract::Payload(tess::json::Json{{"name", "bench"}}),
        tess::contract::Responder("ping", [&out](tess::contract::Reply reply) { out = std::move(reply.ok_json); })};
    tess::contract::dispatch_command(std::move(request), state, tasks);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchPing);

}  // namespace
