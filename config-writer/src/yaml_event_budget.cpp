#include "yaml_event_budget.hpp"

#include <sstream>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

namespace config_writer {

namespace {

struct Runaway {};

// Every event stands for at least part of a character of input; a few per
// byte is far beyond any real document.
class EventCounter : public YAML::EventHandler {
public:
    explicit EventCounter(std::size_t limit) : m_left(limit) {}
    void OnDocumentStart(const YAML::Mark&) override { count(); }
    void OnDocumentEnd() override { count(); }
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { count(); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override { count(); }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override { count(); }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        count();
    }
    void OnSequenceEnd() override { count(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        count();
    }
    void OnMapEnd() override { count(); }

private:
    void count() {
        if (m_left-- == 0) throw Runaway{};
    }
    std::size_t m_left;
};

}  // namespace

std::optional<std::string> yaml_runaway(const std::string& text) {
    std::istringstream in(text);
    EventCounter counter(8 * text.size() + 64);
    try {
        YAML::Parser parser(in);
        while (parser.HandleNextDocument(counter)) {
        }
    } catch (const Runaway&) {
        return std::string("malformed document: the reader does not come to an end");
    } catch (const YAML::Exception&) {
        // A plain syntax error; the load reports it with its position.
    }
    return std::nullopt;
}

}  // namespace config_writer
