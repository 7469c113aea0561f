#include "config_writer/json_output.hpp"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "config_writer/limits.hpp"

namespace config_writer {

namespace {

bool all_finite(const nlohmann::json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!all_finite(item)) return false;
        }
    }
    return true;
}

struct TooLarge {};

/// Collects the serializer's output and stops it once the text would pass
/// the size of a configuration file: indentation grows with the depth, so a
/// deep value could otherwise swell to many times its own size in memory.
class BoundedOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit BoundedOutput(std::string& out) : m_out(out) {}
    void write_character(char c) override {
        make_room(1);
        m_out.push_back(c);
    }
    void write_characters(const char* s, std::size_t length) override {
        make_room(length);
        m_out.append(s, length);
    }

private:
    void make_room(std::size_t length) const {
        if (length > max_config_file_bytes - m_out.size()) throw TooLarge{};
    }
    std::string& m_out;
};

}  // namespace

common::Expected<std::string, std::string> json_output(const nlohmann::json& value) {
    if (!all_finite(value)) {
        return common::Unexpected{std::string("Infinity and NaN have no JSON form; the file keeps them")};
    }
    std::string out;
    try {
        nlohmann::detail::serializer<nlohmann::json> serializer(std::make_shared<BoundedOutput>(out), ' ');
        serializer.dump(value, true, false, 2);
    } catch (const TooLarge&) {
        return common::Unexpected{"the written file would hold more than the " + std::to_string(max_config_file_bytes) +
                                  " bytes a configuration file may have"};
    } catch (const nlohmann::json::exception& error) {
        return common::Unexpected{std::string(error.what())};
    }
    return out;
}

}  // namespace config_writer
