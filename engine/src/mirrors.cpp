#include "engine/mirrors.hpp"

#include "install_scripts.hpp"

namespace engine {

EnvList npm_env(const Settings& settings) {
    return {{"npm_config_registry", settings.npm_registry_mirror}};
}

EnvList node_mirror_env(const Settings& settings) {
    return {{"NODEJS_ORG_MIRROR", settings.node_download_mirror}};
}

EnvList pip_env(const Settings& settings) {
    return {{"PIP_INDEX_URL", settings.pypi_index_mirror},
            {"UV_INDEX_URL", settings.pypi_index_mirror},
            {"UV_DEFAULT_INDEX", settings.pypi_index_mirror}};
}

EnvList uv_python_mirror_env(const Settings& settings) {
    return {{"UV_PYTHON_INSTALL_MIRROR", settings.github_proxy_prefix + "/" + settings.github_base_url +
                                             "astral-sh/python-build-standalone/releases/download"}};
}

std::string portable_node_install_command(const Settings& settings, Tool tool) {
    return node_install_script_windows(settings, tool);
}

}  // namespace engine
