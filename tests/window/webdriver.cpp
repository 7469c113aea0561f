#include "webdriver.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string decode_base64(const std::string& text) {
    std::string out;
    int value = 0;
    int bits = -8;
    for (const char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9') digit = c - '0' + 52;
        else if (c == '+') digit = 62;
        else if (c == '/') digit = 63;
        else continue;
        value = (value << 6) + digit;
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

}  // namespace

WebDriver::WebDriver(const std::string& driver, const std::string& binary, const std::vector<std::string>& environment,
                     const std::string& browser)
    : m_port(free_port()) {
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string port_arg = "--port=" + std::to_string(m_port);
    std::string host_arg = "--host=127.0.0.1";
    std::vector<char*> argv{const_cast<char*>(driver.c_str()), port_arg.data(), host_arg.data(), nullptr};
    m_driver = ::fork();
    if (m_driver == 0) {
        ::execve(driver.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // The driver answers /status once it listens.
    httplib::Client client("127.0.0.1", m_port);
    for (int tries = 0;; ++tries) {
        if (auto reply = client.Get("/status"); reply && reply->status == 200) break;
        if (tries > 300) throw std::runtime_error("WebKitWebDriver did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const nlohmann::json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", browser},
            {"webkitgtk:browserOptions", {{"binary", binary}, {"args", nlohmann::json::array({"--automation"})}}}}}}}};
    m_requested = std::chrono::steady_clock::now();
    m_session = request("POST", "/session", capabilities).at("sessionId").get<std::string>();
}

WebDriver::~WebDriver() {
    if (!m_session.empty()) {
        try {
            request("DELETE", "/session/" + m_session, nullptr);
        } catch (...) {
        }
    }
    if (m_driver > 0) {
        ::kill(m_driver, SIGTERM);
        ::waitpid(m_driver, nullptr, 0);
    }
}

nlohmann::json WebDriver::request(const std::string& method, const std::string& path, const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(120, 0);
    httplib::Result reply = method == "GET"      ? client.Get(path.c_str())
                            : method == "DELETE" ? client.Delete(path.c_str())
                                                 : client.Post(path.c_str(), body.dump(), "application/json");
    if (!reply) throw std::runtime_error("no answer from WebKitWebDriver for " + path);
    const auto answer = nlohmann::json::parse(reply->body);
    if (reply->status != 200) throw std::runtime_error(path + ": " + reply->body);
    return answer.value("value", nlohmann::json());
}

nlohmann::json WebDriver::execute(const std::string& script, const nlohmann::json& args) {
    return request("POST", "/session/" + m_session + "/execute/sync", {{"script", script}, {"args", args}});
}

nlohmann::json WebDriver::execute_async(const std::string& script, const nlohmann::json& args) {
    return request("POST", "/session/" + m_session + "/execute/async", {{"script", script}, {"args", args}});
}

nlohmann::json WebDriver::find(const std::string& css) {
    return request("POST", "/session/" + m_session + "/element", {{"using", "css selector"}, {"value", css}});
}

void WebDriver::click(const nlohmann::json& element) {
    const std::string id = element.begin().value().get<std::string>();
    request("POST", "/session/" + m_session + "/element/" + id + "/click", nlohmann::json::object());
}

void WebDriver::switch_to_frame(const nlohmann::json& element) {
    request("POST", "/session/" + m_session + "/frame", {{"id", element}});
}

void WebDriver::switch_to_parent() {
    request("POST", "/session/" + m_session + "/frame/parent", nlohmann::json::object());
}

std::string WebDriver::screenshot() {
    return decode_base64(request("GET", "/session/" + m_session + "/screenshot", nullptr).get<std::string>());
}

}  // namespace e2e
