#pragma once
// Serves the embedded pages on the application's own origin (scheme://host): never from disk or
// the network, every page with the content security policy of the configuration.

#include <string>

#include <QWebEngineUrlSchemeHandler>

namespace tess::shell {

// Registers the application's scheme with WebEngine; must run before the QApplication exists.
void register_app_scheme();

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit AppSchemeHandler(QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::string host_;
  std::string policy_;
};

}  // namespace tess::shell
