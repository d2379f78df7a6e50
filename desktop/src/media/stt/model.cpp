#include "media/stt/model.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "net/user_agent.hpp"
#include "net/http.hpp"
#include "config/folders.hpp"
#include "config/private_files.hpp"
#include "media/stt/sha256.hpp"
#include "telemetry/log.hpp"

#ifndef TESSARINE_MODEL_HOST_URL
#define TESSARINE_MODEL_HOST_URL "https://huggingface.co/ggerganov/whisper.cpp/resolve/main"
#endif
#ifndef TESSARINE_STT_SHA256_TINY_EN
#define TESSARINE_STT_SHA256_TINY_EN "c77c5766f1cef09b6b7d47f21b546cbddd4157886b3b5d6d4f709e91e66c7c2b"
#endif
#ifndef TESSARINE_STT_SHA256_BASE_EN
#define TESSARINE_STT_SHA256_BASE_EN "4baf70dd0d7c4247ba2b81fafd9c01005ac77c2f9ef064e00dcf195d0e2fdd2f"
#endif
#ifndef TESSARINE_STT_SHA256_SMALL_EN
#define TESSARINE_STT_SHA256_SMALL_EN "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30"
#endif

namespace tess::media::stt {

namespace {

namespace fs = std::filesystem;

// The digests are configured with the build (see the CMake cache entries of the same names); a
// build without them installs no model, because nothing matches an empty digest.
constexpr std::array<SpeechModel, 3> kModels = {{
    {"tiny.en", "Fastest (32 MB)", "ggml-tiny.en-q5_1.bin", TESSARINE_STT_SHA256_TINY_EN, 32'166'155},
    {"base.en", "Balanced (57 MB)", "ggml-base.en-q5_1.bin", TESSARINE_STT_SHA256_BASE_EN, 59'721'011},
    {"small.en", "Most accurate (181 MB)", "ggml-small.en-q5_1.bin", TESSARINE_STT_SHA256_SMALL_EN, 190'098'681},
}};

// One lock per model file: a second download of the same model waits for the first.
std::mutex& download_lock(std::string_view id) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
  std::lock_guard lock(guard);
  auto it = locks.find(id);
  if (it == locks.end()) it = locks.emplace(std::string(id), std::make_unique<std::mutex>()).first;
  return *it->second;
}

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::optional<std::uint64_t> exact_length(std::optional<std::string_view> header) {
  if (!header || header->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = header->data() + header->size();
  auto [ptr, ec] = std::from_chars(header->data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Makes a rename in `dir` durable; a folder that cannot be synced is only logged (the file
// itself is already on disk).
void sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0)
    telemetry::debug(kLogTarget, "could not sync the models folder", {{"error", system_error_text(errno)}});
  if (fd >= 0) ::close(fd);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// One transfer into the ".part" file: the sink's side of the exchange.
class Transfer {
 public:
  Transfer(events::EventBus& bus, const SpeechModel& model) : bus_(bus), model_(model) {}

  bool head(const net::HttpReply& reply) {
    head_seen_ = true;
    if (!reply.success()) {
      error_ = "model download failed: HTTP " + std::to_string(reply.status) + " " +
               std::string(reason_phrase(reply.status));
      return false;
    }
    total_ = exact_length(reply.header("content-length")).value_or(model_.bytes);
    errno = 0;
    // The learner's alone, as everything in the data folder.
    const int fd = config::open_private_file(partial_path(model_), O_WRONLY | O_CREAT | O_TRUNC);
    file_.reset(fd < 0 ? nullptr : ::fdopen(fd, "wb"));
    if (fd >= 0 && !file_) ::close(fd);
    if (!file_) {
      error_ = "could not write model: " + system_error_text(errno);
      return false;
    }
    return true;
  }

  bool chunk(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
      error_ = "could not write model: " + system_error_text(errno != 0 ? errno : EIO);
      return false;
    }
    digest_.update(bytes);
    downloaded_ += bytes.size();
    const std::uint64_t percent = total_ >= 1 ? downloaded_ * 100 / total_ : 0;
    if (percent != last_percent_) {
      last_percent_ = percent;
      emit_progress(bus_, ModelProgress{std::string(model_.id), downloaded_, total_, false, std::nullopt});
    }
    return true;
  }

  // Closes the file and checks the digest; true when the file may be installed.
  bool finish() {
    std::FILE* f = file_.release();
    if (f == nullptr) {
      error_ = "could not write model: " + system_error_text(EBADF);
      return false;
    }
    // On disk before it is renamed into place: a power cut must never leave a short file under
    // the model's own name.
    errno = 0;
    const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const int flush_errno = errno;
    errno = 0;
    if (std::fclose(f) != 0 || !flushed) {
      const int e = !flushed ? flush_errno : errno;
      error_ = "could not write model: " + system_error_text(e != 0 ? e : EIO);
      return false;
    }
    if (digest_.hex_digest() != model_.sha256) {
      std::error_code ignored;
      fs::remove(partial_path(model_), ignored);
      error_ = std::string(kChecksumMismatchText);
      return false;
    }
    return true;
  }

  bool head_seen() const { return head_seen_; }
  const std::optional<std::string>& error() const { return error_; }
  void set_error(std::string text) { error_ = std::move(text); }

 private:
  events::EventBus& bus_;
  const SpeechModel& model_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  Sha256 digest_;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  std::optional<std::uint64_t> last_percent_;
  bool head_seen_ = false;
  std::optional<std::string> error_;
};

// Steps from the folder to the installed file; the error is the failure text.
std::expected<void, std::string> fetch(const net::HttpClient& http, events::EventBus& bus, const SpeechModel& model,
                                       const ModelHost& host) {
  std::error_code ec;
  if (auto made = config::make_private_folder(models_dir()); !made) {
    return std::unexpected("could not create model directory: " + made.error().text());
  }
  if (model_ready(model)) return {};

  net::HttpRequest request;
  request.method = net::Method::Get;
  request.url = host.base_url + "/" + std::string(model.file);

  Transfer transfer(bus, model);
  net::StreamSink sink;
  sink.on_head = [&](const net::HttpReply& head) { return transfer.head(head); };
  sink.on_chunk = [&](std::string_view bytes) { return transfer.chunk(bytes); };
  auto reply = http.stream(request, sink);
  if (!reply) return std::unexpected("could not reach the model host: " + reply.error().text);
  if (transfer.error()) return std::unexpected(*transfer.error());
  // The headers arrived but not a byte of the body: the status decides as it would have.
  if (!transfer.head_seen() && !transfer.head(*reply)) return std::unexpected(*transfer.error());
  if (reply->body_error) return std::unexpected("model download interrupted: " + *reply->body_error);
  if (!transfer.finish()) return std::unexpected(*transfer.error());

  fs::rename(partial_path(model), model_path(model), ec);
  if (ec) return std::unexpected("could not install the model: " + ec.message());
  sync_folder(models_dir());
  telemetry::info(kLogTarget, "whisper model installed", {{"model", std::string(model.id)}});
  return {};
}

}  // namespace

std::span<const SpeechModel> catalogue() { return kModels; }

const SpeechModel* find_catalogue_model(std::string_view id) {
  for (const auto& m : kModels)
    if (m.id == id) return &m;
  return nullptr;
}

const SpeechModel& find_model(std::string_view id) {
  if (const SpeechModel* m = find_catalogue_model(id)) return *m;
  for (const auto& m : kModels)
    if (m.id == kFallbackModelId) return m;
  return kModels[1];
}

fs::path models_dir() { return config::app_data_dir() / kModelsFolder; }

fs::path model_path(const SpeechModel& model) { return models_dir() / model.file; }

fs::path partial_path(const SpeechModel& model) {
  return models_dir() / (std::string(model.file) + std::string(kPartSuffix));
}

bool model_ready(const SpeechModel& model) {
  std::error_code ec;
  const auto size = fs::file_size(model_path(model), ec);
  return !ec && size == model.bytes;
}

bool speech_supported() {
#ifdef TESSARINE_HAVE_WHISPER
  return true;
#else
  return false;
#endif
}

ModelStatus model_status(std::string_view id) {
  const SpeechModel& m = find_model(id);
  return ModelStatus{std::string(m.id), std::string(m.label), m.bytes, model_ready(m), speech_supported()};
}

ModelHost ModelHost::standard() { return ModelHost{TESSARINE_MODEL_HOST_URL}; }

void emit_progress(events::EventBus& bus, const ModelProgress& progress) {
  (void)events::try_emit(bus, EVENT_MODEL_PROGRESS, json::to_json(progress));
}

Result<ModelProgress> download_model(events::EventBus& bus, std::string_view id, const ModelHost& host) {
  return download_model(bus, find_model(id), host);
}

Result<ModelProgress> download_model(events::EventBus& bus, const SpeechModel& model, const ModelHost& host) {
  auto settings = net::apply_user_agent({});
  settings.connect_timeout = host.connect_timeout;
  settings.total_timeout.reset();  // a download may take minutes
  settings.stall_timeout = host.stall_timeout;  // but a host that stops sending ends it
  settings.follow_redirects = true;
  auto http = net::HttpClient::create(std::move(settings));
  if (!http) return fail(AppError::internal(http.error().text()));

  std::expected<void, std::string> outcome;
  {
    std::lock_guard one_at_a_time(download_lock(model.id));
    outcome = fetch(**http, bus, model, host);
  }
  ModelProgress final{std::string(model.id), 0, 0, true, std::nullopt};
  if (!outcome) final.error = outcome.error();
  emit_progress(bus, final);
  if (!outcome) return fail(AppError::internal(outcome.error()));
  return final;
}

Status remove_model(std::string_view id) {
  const SpeechModel* model = find_catalogue_model(id);
  if (model == nullptr) return invalid_input("model_id must be tiny.en, base.en or small.en");
  std::error_code ec;
  fs::remove(model_path(*model), ec);
  if (ec) return fail(AppError::internal(ec.message()));
  return {};
}

std::string_view reason_phrase(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return phrase;
  return "<unknown status code>";
}

}  // namespace tess::media::stt
