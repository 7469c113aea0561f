#include "engine/mirrors.hpp"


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

std::string portable_node_install_command(const Settings& settings) {
    const std::string version(portable_node_version);
    const std::string archive = "node-v" + version + "-win-x64.zip";
    const std::string version_url = settings.node_download_mirror + "/v" + version;
    const std::string min = std::to_string(node_min_version.major) + "." +
                            std::to_string(node_min_version.minor) + "." +
                            std::to_string(node_min_version.patch);
    // An existing Node.js counts only when it is at least the minimum version
    // the planner asks for, not merely of the same major number.
    return "$ErrorActionPreference='Stop'; "
           "$usable=$false; $v=''; "
           "try { $v=(node -v 2>$null); "
           "if ($v -match '^v(\\d+)\\.(\\d+)\\.(\\d+)' -and [int]$Matches[1] -ge " + std::to_string(node_min_major) +
           ") { $usable=([version]('{0}.{1}.{2}' -f $Matches[1],$Matches[2],$Matches[3]) -ge [version]'" + min +
           "') } } catch { $usable=$false }; "
           "if ($usable) { Write-Output \"found usable Node $v, skip install.\" } else { "
           "$root=Join-Path $env:LOCALAPPDATA 'qelvo-node'; "
           "$nd=Join-Path $root 'node-v" + version + "-win-x64'; "
           "$exe=Join-Path $nd 'node.exe'; "
           "if (-not (Test-Path $exe)) { "
           "if (Test-Path $root) { try { Remove-Item -Recurse -Force $root } catch { "
           "Write-Output \"qelvo: could not clear old $root ($($_.Exception.Message)), reusing it.\" } }; "
           "New-Item -ItemType Directory -Force -Path $root | Out-Null; "
           "$res='__RESOURCE_DIR__'; $zipName='" + archive + "'; $bundled=\"$res\\$zipName\"; $unpacked=$false; "
           "if ($res -ne '' -and (Test-Path -LiteralPath $bundled)) { "
           "Write-Output \"qelvo: using bundled Node (offline) from $bundled\"; "
           "try { Expand-Archive -LiteralPath $bundled -DestinationPath $root -Force; $unpacked=$true } catch { "
           "Write-Output \"qelvo: bundled Node expand failed ($($_.Exception.Message)), will try mirror download.\" } "
           "} else { Write-Output \"qelvo: no bundled Node at $bundled (resource dir=$res), downloading from mirror.\" }; "
           "if (-not $unpacked) { "
           "Write-Output 'qelvo: downloading Node from China mirror...'; "
           "$tmp=Join-Path $env:TEMP ('qelvo-'+$zipName); "
           "Invoke-WebRequest -UseBasicParsing -Uri '" + version_url + "/" + archive + "' -OutFile $tmp; "
           "$sums=[string](Invoke-WebRequest -UseBasicParsing -Uri '" + version_url + "/SHASUMS256.txt').Content; "
           "$want=''; foreach ($line in ($sums -split \"`n\")) { $parts=$line.Trim() -split '\\s+'; "
           "if ($parts.Count -ge 2 -and $parts[1] -eq $zipName) { $want=$parts[0]; break } }; "
           "$got=(Get-FileHash -Algorithm SHA256 -LiteralPath $tmp).Hash; "
           "if ($want -eq '' -or $want.ToLower() -ne $got.ToLower()) { Remove-Item -Force $tmp; "
           "throw \"qelvo: Node 安装包校验失败($zipName),已停止安装。\" }; "
           "Expand-Archive -LiteralPath $tmp -DestinationPath $root -Force; Remove-Item -Force $tmp }; "
           "}; "
           "if (-not (Test-Path $exe)) { throw \"Node 安装后仍找不到 $exe\" }; "
           "$userPath=[Environment]::GetEnvironmentVariable('Path','User'); "
           "if (-not $userPath) { [Environment]::SetEnvironmentVariable('Path',$nd,'User') } "
           "elseif (-not (($userPath -split ';') -contains $nd)) { "
           "[Environment]::SetEnvironmentVariable('Path',($nd+';'+$userPath),'User') }; "
           "$env:Path=\"$nd;$env:Path\"; "
           "Write-Output \"qelvo: Node ready at $nd\" }";
}

}  // namespace engine
