#include "shell/channel_text.hpp"

#include <QByteArray>
#include <QStringEncoder>

#include "json/strict.hpp"

namespace tess::shell {

QString command_reply_text(const contract::Reply& reply) {
  if (reply.ok) return QString::fromUtf8(reply.ok_json.data(), static_cast<qsizetype>(reply.ok_json.size()));
  return QString::fromStdString(json::dump(reply.error));
}

std::string joined_utf8(const QStringList& parts) {
  qsizetype units = 0;
  for (const auto& part : parts) units += part.size();
  // Room for the longest encoding (three bytes per UTF-16 unit), of which only what is written is
  // touched; the encoder carries a surrogate pair that a part boundary splits over to the next.
  QStringEncoder encoder(QStringEncoder::Utf8);
  std::string out;
  out.resize_and_overwrite(static_cast<std::size_t>(encoder.requiredSpace(units)), [&](char* buf, std::size_t) {
    char* end = buf;
    for (const auto& part : parts) end = encoder.appendToBuffer(end, part);
    return static_cast<std::size_t>(end - buf);
  });
  return out;
}

}  // namespace tess::shell
