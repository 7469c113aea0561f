#pragma once

// A model relay for the window tests, on 127.0.0.1.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace window_test {

/// A relay on 127.0.0.1 that records what it is asked and answers /v1/models
/// with the list it is given. Told to `serve`, it also streams one token on
/// each API it is given and publishes a balance.
class ModelsRelay {
public:
    ModelsRelay() {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard held(m_lock);
            m_seen.push_back(request.path + " " + request.get_header_value("Authorization"));
            if (request.path == "/v1/models") {
                response.set_content(nlohmann::json{{"data", m_models}}.dump(), "application/json");
            } else if (m_balance && request.path == "/dashboard/billing/subscription") {
                response.set_content(nlohmann::json{{"hard_limit_usd", 20}}.dump(), "application/json");
            } else if (m_balance && request.path == "/dashboard/billing/usage") {
                response.set_content(nlohmann::json{{"total_usage", 750}}.dump(), "application/json");
            } else {
                response.status = 404;
            }
        });
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard held(m_lock);
            m_seen.push_back(request.path + " " + request.get_header_value("Authorization") +
                             request.get_header_value("x-api-key"));
            const auto stream = m_streams.find(request.path);
            if (stream == m_streams.end()) {
                response.status = 404;
                return;
            }
            response.set_content(stream->second, "text/event-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_serving = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~ModelsRelay() {
        m_server.stop();
        m_serving.join();
    }
    ModelsRelay(const ModelsRelay&) = delete;
    ModelsRelay& operator=(const ModelsRelay&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    void offer(nlohmann::json models) {
        const std::lock_guard held(m_lock);
        m_models = std::move(models);
    }
    /// Streams a first token on `paths` (of "/v1/messages", "/v1/responses",
    /// "/v1/chat/completions"); with `balance`, publishes 20 with 7.5 used.
    void serve(const std::vector<std::string>& paths, bool balance) {
        const std::lock_guard held(m_lock);
        m_balance = balance;
        m_streams.clear();
        for (const auto& path : paths) {
            if (path == "/v1/messages") {
                m_streams[path] = "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"type\":"
                                  "\"text_delta\",\"text\":\"hi\"}}\n\n";
            } else if (path == "/v1/responses") {
                m_streams[path] = "data: {\"type\":\"response.output_text.delta\",\"delta\":\"hi\"}\n\n";
            } else {
                m_streams[path] = "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\ndata: [DONE]\n\n";
            }
        }
    }
    /// "path Authorization" of every request since the last call.
    std::vector<std::string> take_seen() {
        const std::lock_guard held(m_lock);
        return std::exchange(m_seen, {});
    }

private:
    httplib::Server m_server;
    std::thread m_serving;
    int m_port = 0;
    std::mutex m_lock;
    nlohmann::json m_models = nlohmann::json::array();
    std::map<std::string, std::string> m_streams;
    bool m_balance = false;
    std::vector<std::string> m_seen;
};

}  // namespace window_test
