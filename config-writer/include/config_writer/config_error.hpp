#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.hpp"

namespace config_writer {

/// Why a configuration write failed. The text shown to the user is the
/// variant's fixed prefix followed directly by `detail`.
struct ConfigError {
    enum class Kind { Io, Json, Toml, Yaml, Json5, Shape, Refused };

    Kind kind;
    /// The operating system's or reader's description, or a writer's shape message.
    std::string detail;

    /// "io error: ...", "json parse error: ...", ..., "config shape error: ...";
    /// a refusal is its sentence alone.
    [[nodiscard]] std::string text() const;

    static ConfigError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
    static ConfigError json(std::string detail) { return {Kind::Json, std::move(detail)}; }
    static ConfigError toml(std::string detail) { return {Kind::Toml, std::move(detail)}; }
    static ConfigError yaml(std::string detail) { return {Kind::Yaml, std::move(detail)}; }
    static ConfigError json5(std::string detail) { return {Kind::Json5, std::move(detail)}; }
    static ConfigError shape(std::string detail) { return {Kind::Shape, std::move(detail)}; }
    /// A file left alone on purpose (read-only, held by another writer, not
    /// one of ours): `detail` is a whole sentence for the user, naming it.
    static ConfigError refused(std::string detail) { return {Kind::Refused, std::move(detail)}; }
};

/// The outcome of one write: the backup path when the file existed before,
/// nothing when it did not; or why nothing (or not everything) was written.
using WriteResult = common::Expected<std::optional<std::filesystem::path>, ConfigError>;

}  // namespace config_writer
