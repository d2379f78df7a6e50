/*
 * Runs a cpp-httplib server on its own thread, in plain HTTP or with a self-signed certificate
 * that is made on first use and shared by the servers of the process. The constructor returns only
 * once the server is listening, so a test can connect straight away. Worker threads append to the
 * log that `requests` and `count` read, under one mutex.
 */
#include "fakes/loopback_server.hpp"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <stdexcept>

namespace tess::test_support {

namespace {

// One self-signed certificate and key for the whole run, for 127.0.0.1 and "localhost".
struct Identity {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  std::string pem;

  Identity() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("loopback server: cannot make a key");
    // The version field is zero-based: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Offsets are in seconds from now: valid from an hour ago, which tolerates small clock
    // differences, until seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, as a self-signed certificate needs.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients match an address against IP entries and a name against DNS entries, so both are
    // listed. CA:TRUE lets the certificate act as its own trust root.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("loopback server: cannot sign");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);
  }
};

const Identity& identity() {
  // Built once, even when several threads ask first; the server and `trusted_roots_pem` must use
  // the same certificate for a client to accept it.
  static const Identity id;
  return id;
}

std::string lowered(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::Https) {
    server_ = std::make_unique<httplib::SSLServer>(identity().cert, identity().key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
  // An idle keep-alive connection occupies a worker, so a short limit of one second frees it soon
  // and keeps shutdown quick.
  server_->set_keep_alive_timeout(1);
  // After the route (the body has been read by then), before the reply goes out.
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    Logged l{req.method, req.path, {}, req.body};
    for (const auto& [k, v] : req.headers) l.headers[lowered(k)] = v;
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(l));
  });
  // Binding first makes the port known before the blocking listen call moves to its thread.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // Stopping makes the listen call return; without it the join would never finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& host) const {
  return std::string(scheme_ == Scheme::Https ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

// Registers the handler for GET, POST, PATCH and DELETE.
void LoopbackServer::route(const std::string& path, Handler handler) {
  server_->Get(path, handler);
  server_->Post(path, handler);
  server_->Patch(path, handler);
  server_->Delete(path, handler);
}

std::vector<LoopbackServer::Logged> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t LoopbackServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& l : log_) n += l.path == path ? 1 : 0;
  return n;
}

const std::string& LoopbackServer::trusted_roots_pem() { return identity().pem; }

}  // namespace tess::test_support
