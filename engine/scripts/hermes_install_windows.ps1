# Runs the Hermes agent's official installer on Windows, after clearing what is
# known to make it fail in mainland China.
#
# The planner fills in the @...@ settings and drops the comment lines.
$ErrorActionPreference='Stop'
# Placeholders for ffmpeg and rg, so the installer does not fetch them with
# winget, which gets stuck in mainland China; the folder also goes on the
# user's PATH, since the installer reloads PATH from there.
$shim=Join-Path $env:LOCALAPPDATA 'qelvo-node'
if (-not (Test-Path $shim)) { New-Item -ItemType Directory -Force -Path $shim | Out-Null }
$env:Path="$shim;$env:Path"
$placed=$false
foreach ($name in @('ffmpeg','rg')) {
    if (-not (Get-Command $name -ErrorAction SilentlyContinue)) {
        Set-Content -Path (Join-Path $shim ($name+'.cmd')) -Encoding ASCII -Value @('@echo off','rem qelvo placeholder so Hermes installer skips winget','exit /b 0')
        Write-Output "qelvo: placed $name placeholder to skip winget."; $placed=$true
    }
}
if ($placed) {
    $userPath=[Environment]::GetEnvironmentVariable('Path','User')
    if (-not $userPath -or -not (($userPath -split ';') -contains $shim)) {
        [Environment]::SetEnvironmentVariable('Path',(@($shim,$userPath) | Where-Object { $_ }) -join ';','User')
        Write-Output 'qelvo: registered qelvo-node into User PATH so the installer Sync-EnvPath keeps it.'
    }
}
# A uv-managed Python whose interpreter no longer starts makes uv fail
# instead of reinstalling it.
$uvPy=Join-Path $env:APPDATA 'uv\python'
if (Test-Path $uvPy) {
    Get-ChildItem -Directory $uvPy | Where-Object { $_.Name -like 'cpython*' -or $_.Name -like 'pypy*' -or $_.Name -like 'graalpy*' } | ForEach-Object {
        $py=Join-Path $_.FullName 'python.exe'; $bad=$false
        if (-not (Test-Path $py)) { $bad=$true } else {
            try { & $py --version *> $null; if ($LASTEXITCODE -ne 0) { $bad=$true } } catch { $bad=$true }
        }
        if ($bad) {
            Write-Output "qelvo: removing corrupt uv-managed Python $($_.Name) so uv can reinstall it."
            Remove-Item -Recurse -Force $_.FullName -ErrorAction SilentlyContinue
        }
    }
}
# The installer clones from GitHub: through the download proxy, with the git
# on PATH or the one the installer brings, else straight in .gitconfig.
$git=$null
if (Get-Command git -ErrorAction SilentlyContinue) { $git='git' } else {
    foreach ($c in @((Join-Path $env:LOCALAPPDATA 'hermes\git\cmd\git.exe'),(Join-Path $env:LOCALAPPDATA 'hermes\git\bin\git.exe'))) { if (Test-Path $c) { $git=$c; break } }
}
if ($git) { try { & $git config --global url.'@GITHUB_REWRITE@'.insteadOf '@GITHUB_BASE_URL@' } catch { } } else {
    $gc=Join-Path $env:USERPROFILE '.gitconfig'
    if (-not ((Test-Path $gc) -and ((Get-Content -Raw $gc) -match [regex]::Escape('@GITHUB_PROXY_HOST@')))) {
        Add-Content -Path $gc -Value ("`n[url `"@GITHUB_REWRITE@`"]`n    insteadOf = @GITHUB_BASE_URL@")
    }
}
Write-Output 'qelvo: GitHub clones now go through the China proxy, so the Hermes repository clone works.'
$edge=@((Join-Path $env:ProgramFiles 'Microsoft\Edge\Application\msedge.exe'),(Join-Path ${env:ProgramFiles(x86)} 'Microsoft\Edge\Application\msedge.exe')) | Where-Object { Test-Path $_ } | Select-Object -First 1
if ($edge) {
    $env:AGENT_BROWSER_EXECUTABLE_PATH=$edge; [Environment]::SetEnvironmentVariable('AGENT_BROWSER_EXECUTABLE_PATH',$edge,'User')
    Write-Output "qelvo: pointing Hermes browser tool at system Edge ($edge) to skip the slow Chromium download."
}
Invoke-Expression ((Invoke-WebRequest -UseBasicParsing -Uri '@HERMES_SITE_URL@/install.ps1').Content)
