#include "engine/mirrors.hpp"

#include "install_scripts.hpp"

namespace engine {

EnvList npm_env(const Settings& settings) {
    // A stalled request is retried by npm itself; the installer's own stall
    // limit ends what never moves again.
    return {{"npm_config_registry", settings.npm_registry_mirror},
            {"npm_config_fetch_retries", "4"},
            {"npm_config_fetch_retry_mintimeout", "2000"},
            {"npm_config_fetch_retry_maxtimeout", "30000"},
            {"npm_config_fetch_timeout", "300000"}};
}

EnvList node_mirror_env(const Settings& settings) {
    return {{"NODEJS_ORG_MIRROR", settings.node_download_mirror}};
}

EnvList pip_env(const Settings& settings) {
    // Seconds a read may wait before pip and uv give up on it and retry.
    return {{"PIP_INDEX_URL", settings.pypi_index_mirror},
            {"UV_INDEX_URL", settings.pypi_index_mirror},
            {"UV_DEFAULT_INDEX", settings.pypi_index_mirror},
            {"PIP_DEFAULT_TIMEOUT", "60"},
            {"PIP_RETRIES", "5"},
            {"UV_HTTP_TIMEOUT", "60"}};
}

EnvList uv_python_mirror_env(const Settings& settings) {
    return {{"UV_PYTHON_INSTALL_MIRROR", settings.github_proxy_prefix + "/" + settings.github_base_url +
                                             "astral-sh/python-build-standalone/releases/download"}};
}

std::string portable_node_install_command(const Settings& settings, Tool tool) {
    return node_install_script_windows(settings, tool);
}

}  // namespace engine
