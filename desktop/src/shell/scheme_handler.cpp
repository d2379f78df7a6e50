/*
 * Answers a GET on the configured host from the resources under :/pages: the decoded path becomes
 * a key, and the key picks both the file and its content type. HTML gets the policy added to its
 * text before the reply. Each failed check fails the job and returns, so a job is answered once.
 */
#include "shell/scheme_handler.hpp"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app/window_config.hpp"
#include "shell/assets.hpp"

namespace tess::shell {

void register_app_scheme() {
  const auto& config = app::app_config();
  QWebEngineUrlScheme scheme(QByteArray::fromStdString(config.scheme));
  // Host syntax gives these URLs a host but no port or user part; requestStarted compares that
  // host.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // A secure context of its own; the policy is not waived.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      host_(app::app_config().host),
      policy_(app::app_config().content_security_policy) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  if (url.host().toStdString() != host_) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Percent escapes are decoded first, so asset_key judges the same text that the file lookup then
  // uses.
  const auto key = asset_key(url.path(QUrl::FullyDecoded).toStdString());
  if (!key) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  // Embedded files stay compressed in the program; reading one decompresses it.
  QFile file(QStringLiteral(":/pages") + QString::fromStdString(*key));
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray body = file.readAll();
  const std::string_view type = content_type_for(*key);
  if (type == "text/html") {
    body = QByteArray::fromStdString(with_security_policy(body.toStdString(), policy_));
  }
  // The job reads the buffer after this function has returned; as the job's child it lives until
  // the job is deleted.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(type.data(), static_cast<qsizetype>(type.size())), buffer);
}

}  // namespace tess::shell
