#include "config_writer/relay_config.hpp"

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

}  // namespace config_writer
