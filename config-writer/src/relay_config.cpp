#include "config_writer/relay_config.hpp"
#include "config_writer/relay_entries.hpp"

#include "utf8.hpp"

namespace config_writer {

namespace {

bool has_visible_character(const std::string& text) {
    bool visible = false;
    bool valid = utf8::for_each_code_point(text, [&](char32_t c) {
        if (!utf8::is_white_space(c)) visible = true;
    });
    // Bytes that are not UTF-8 are not white space either.
    return visible || !valid;
}

}  // namespace

RelayConfig RelayConfig::with_model(std::optional<std::string> value) const& {
    RelayConfig copy = *this;
    return std::move(copy).with_model(std::move(value));
}

RelayConfig RelayConfig::with_model(std::optional<std::string> value) && {
    if (value && has_visible_character(*value)) {
        model = std::move(value);
    } else {
        model.reset();
    }
    return std::move(*this);
}

bool valid_relay_id(std::string_view id) {
    if (id.empty() || id.size() > 63 || id.front() == '-') return false;
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

}  // namespace config_writer
