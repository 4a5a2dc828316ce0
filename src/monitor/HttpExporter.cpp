/*
 * Answers HTTP requests for the monitor through a libmicrohttpd daemon that is driven from
 * outside. start() binds the daemon in epoll mode to an IPv4 address. The owner then polls the
 * daemon's epoll descriptor and calls run(), and inside run() the library calls
 * HttpExporterAccess::answer, which renders /metrics through the stored callback and counts each
 * scrape. timeoutMs() tells the owner how long poll() may sleep. stop() tears the daemon down and
 * the destructor also runs it, so the daemon is gone before the exporter it calls back into.
 */
#include "monitor/HttpExporter.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace flc::monitor {

namespace {
// The most connections the daemon holds at once.
constexpr unsigned kConnectionLimit = 64;
// Idle connections are closed by the daemon after this many seconds.
constexpr unsigned kConnectionTimeoutS = 10;
// The page served for "/", linking to the metrics path.
constexpr std::string_view kIndex =
    "<html><head><title>flc monitor</title></head><body><h1>flc monitor</h1>"
    "<p><a href=\"/metrics\">Metrics</a></p></body></html>\n";
} // namespace

// A friend of HttpExporter, so the C callback can reach render_ and scrapes_ without making them
// public.
struct HttpExporterAccess {
    // The access handler the daemon calls for each request, with self being the exporter passed to
    // MHD_start_daemon. MHD_YES goes on with the request and MHD_NO makes the library close the
    // connection.
    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, std::size_t* uploadSize,
                             void** state) {
        // The first call per request only announces it; answer on the second.
        if (*state == nullptr) {
            // Only its address matters: a non-null marker in *state tells the next call that the
            // request was announced. One marker serves every request, since nothing is kept per
            // request.
            static int announced;
            *state = &announced;
            return MHD_YES;
        }
        // While an upload arrives the handler is called for each chunk. Zeroing the size marks the
        // chunk consumed, and the last call, with size 0, answers.
        if (*uploadSize != 0) {
            *uploadSize = 0; // a body is not wanted: drop it
            return MHD_YES;
        }
        auto* exporter = static_cast<HttpExporter*>(self);
        const std::string_view verb(method);
        const std::string_view path(url);
        // Defaults for a served request; each branch below overrides the status, body or type.
        unsigned status = MHD_HTTP_OK;
        std::string body;
        const char* type = "text/plain; charset=utf-8";
        if (verb != "GET" && verb != "HEAD") {
            status = MHD_HTTP_METHOD_NOT_ALLOWED;
            body = "only GET and HEAD\n";
        } else if (path == "/metrics") {
            // render_ runs on the thread that called run(), once per scrape.
            body = exporter->render_();
            // The content type of the Prometheus text exposition format, version 0.0.4.
            type = "text/plain; version=0.0.4; charset=utf-8";
            // Only /metrics is counted; the index and the error answers are not.
            ++exporter->scrapes_;
        } else if (path == "/") {
            body = kIndex;
            type = "text/html; charset=utf-8";
        } else {
            status = MHD_HTTP_NOT_FOUND;
            body = "not found\n";
        }
        // MUST_COPY makes the library keep its own copy, since body is destroyed when this
        // function returns.
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) {
            return MHD_NO;
        }
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
        if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        }
        // Queueing takes its own reference, so the response is released here at once.
        const MHD_Result r = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return r;
    }
};

HttpExporter::~HttpExporter() {
    stop();
}

// Fails before the daemon starts if inet_pton cannot read the address as dotted IPv4, e.g.
// "localhost", and why names the address.
bool HttpExporter::start(const std::string& address, std::uint16_t port, std::string& why) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        why = "bad listen address " + address;
        return false;
    }
    // Cleared so that a failure the library reports without setting errno shows no stale reason.
    errno = 0;
    // MHD_USE_EPOLL without an internal thread means the daemon does its work only inside run().
    // MHD_OPTION_SOCK_ADDR binds it to addr.
    daemon_ =
        MHD_start_daemon(MHD_USE_EPOLL, port, nullptr, nullptr, &HttpExporterAccess::answer, this,
                         MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
                         MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutS, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        why = "cannot listen on " + address + ":" + std::to_string(port) +
              (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    const MHD_DaemonInfo* epoll = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    fd_ = epoll != nullptr ? epoll->epoll_fd : -1;
    port_ = bound != nullptr ? bound->port : port;
    // Without a descriptor the owner could never drive the daemon, so the daemon is stopped and
    // start fails.
    if (fd_ < 0) {
        stop();
        why = "the HTTP library gives no epoll descriptor";
        return false;
    }
    return true;
}

// On a stopped exporter this only resets fd_, so the destructor may run it after an explicit
// stop().
void HttpExporter::stop() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    fd_ = -1;
}

// Returns -1 while stopped or when the library needs no time-out, which poll() reads as waiting
// without a limit.
core::Millis HttpExporter::timeoutMs() const {
    MHD_UNSIGNED_LONG_LONG t = 0;
    if (daemon_ == nullptr || MHD_get_timeout(daemon_, &t) != MHD_YES) {
        return -1;
    }
    return static_cast<core::Millis>(t);
}

// Handles whatever is ready on the daemon's sockets without blocking; answer() runs from inside
// this call.
void HttpExporter::run() {
    if (daemon_ != nullptr) {
        (void)MHD_run(daemon_);
    }
}

} // namespace flc::monitor
