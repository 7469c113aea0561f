#pragma once

// A model relay for the window tests, on 127.0.0.1.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace window_test {

/// A relay on 127.0.0.1 that records what it is asked and answers /v1/models
/// with the list it is given.
class ModelsRelay {
public:
    ModelsRelay() {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard held(m_lock);
            m_seen.push_back(request.path + " " + request.get_header_value("Authorization"));
            if (request.path != "/v1/models") {
                response.status = 404;
                return;
            }
            response.set_content(nlohmann::json{{"data", m_models}}.dump(), "application/json");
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
    std::vector<std::string> m_seen;
};

}  // namespace window_test
