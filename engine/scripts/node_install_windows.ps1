# Installs a private Node.js into %LOCALAPPDATA%\qelvo-node on Windows, unless
# the Node.js already there runs the tool this step is for: from the archive
# bundled with the application when there is one, else from the mirror; either
# is checked against the SHA-256 built into the application before it is
# unpacked (the download also against the mirror's SHASUMS256.txt); then adds
# it to the user's PATH.
#
# The planner fills in the @...@ settings and drops the comment lines;
# __RESOURCE_DIR__ is the application's resource folder, filled in when the
# step runs.
$ErrorActionPreference='Stop'
# An existing Node.js counts only when it lies in the range the tool this step
# is for runs on (its package's engines range, never below the minimum
# version): alternatives joined by "||", each blank-separated comparators of
# <, <=, > or >= and three numbers. Any error counts as not usable.
$usable=$false; $v=''
try {
    $v=(node -v 2>$null)
    if ($v -match '^v(\d+)\.(\d+)\.(\d+)') {
        $have=[version]('{0}.{1}.{2}' -f $Matches[1],$Matches[2],$Matches[3])
        foreach ($alt in ('@NODE_RANGE@' -split '\|\|')) {
            $fits=$true
            foreach ($c in ($alt.Trim() -split '\s+')) {
                if ($c -notmatch '^([<>]=?)(\d+\.\d+\.\d+)$') { $fits=$false; break }
                $d=$have.CompareTo([version]$Matches[2])
                $ok=switch ($Matches[1]) { '>=' { $d -ge 0 } '>' { $d -gt 0 } '<=' { $d -le 0 } '<' { $d -lt 0 } }
                if (-not $ok) { $fits=$false; break }
            }
            if ($fits) { $usable=$true; break }
        }
    }
} catch { $usable=$false }
if ($usable) {
    Write-Output "found usable Node $v, skip install."
} else {
    $root=Join-Path $env:LOCALAPPDATA 'qelvo-node'
    $nd=Join-Path $root 'node-v@NODE_VERSION@-win-x64'
    $exe=Join-Path $nd 'node.exe'
    if (-not (Test-Path $exe)) {
        if (Test-Path $root) {
            try { Remove-Item -Recurse -Force $root } catch {
                Write-Output "qelvo: could not clear old $root ($($_.Exception.Message)), reusing it."
            }
        }
        New-Item -ItemType Directory -Force -Path $root | Out-Null
        $res='__RESOURCE_DIR__'; $zipName='node-v@NODE_VERSION@-win-x64.zip'; $bundled="$res\$zipName"; $unpacked=$false
        $pinned='@NODE_SHA256_WIN_X64@'
        if ($res -ne '' -and (Test-Path -LiteralPath $bundled)) {
            Write-Output "qelvo: using bundled Node (offline) from $bundled"
            if ((Get-FileHash -Algorithm SHA256 -LiteralPath $bundled).Hash.ToLower() -ne $pinned) {
                Write-Output "qelvo: bundled Node 校验失败($zipName),改从镜像下载。"
            } else {
                try { Expand-Archive -LiteralPath $bundled -DestinationPath $root -Force; $unpacked=$true } catch {
                    Write-Output "qelvo: bundled Node expand failed ($($_.Exception.Message)), will try mirror download."
                }
            }
        } else {
            Write-Output "qelvo: no bundled Node at $bundled (resource dir=$res), downloading from mirror."
        }
        if (-not $unpacked) {
            Write-Output 'qelvo: downloading Node from China mirror...'
            $tmp=Join-Path $env:TEMP ('qelvo-'+$zipName)
            Invoke-WebRequest -UseBasicParsing -Uri '@NODE_VERSION_URL@/node-v@NODE_VERSION@-win-x64.zip' -OutFile $tmp
            $got=(Get-FileHash -Algorithm SHA256 -LiteralPath $tmp).Hash.ToLower()
            # The digest built into the application decides first; the
            # mirror's own list must agree with the archive as well.
            if ($pinned -eq '' -or $got -ne $pinned) {
                Remove-Item -Force $tmp
                throw "qelvo: Node 安装包校验失败($zipName 的 SHA-256 是 $got,应为 $pinned),已停止安装,没有解压。"
            }
            $sums=[string](Invoke-WebRequest -UseBasicParsing -Uri '@NODE_VERSION_URL@/SHASUMS256.txt').Content
            $want=''
            foreach ($line in ($sums -split "`n")) {
                $parts=$line.Trim() -split '\s+'
                if ($parts.Count -ge 2 -and $parts[1] -eq $zipName) { $want=$parts[0]; break }
            }
            if ($want -eq '' -or $want.ToLower() -ne $got) {
                Remove-Item -Force $tmp
                throw "qelvo: Node 安装包校验失败($zipName),已停止安装。"
            }
            Expand-Archive -LiteralPath $tmp -DestinationPath $root -Force; Remove-Item -Force $tmp
        }
    }
    if (-not (Test-Path $exe)) { throw "Node 安装后仍找不到 $exe" }
    # npm run by this Node.js reads its registry from the Node.js's own npmrc
    # (its prefix is the folder of node.exe), so the tools' own npm updates go
    # through the mirror too; a user's .npmrc still comes first in npm's order.
    New-Item -ItemType Directory -Force -Path (Join-Path $nd 'etc') | Out-Null
    [IO.File]::WriteAllText((Join-Path $nd 'etc\npmrc'), "registry=@NPM_REGISTRY@/`n")
    $userPath=[Environment]::GetEnvironmentVariable('Path','User')
    if (-not $userPath) {
        [Environment]::SetEnvironmentVariable('Path',$nd,'User')
    } elseif (-not (($userPath -split ';') -contains $nd)) {
        [Environment]::SetEnvironmentVariable('Path',($nd+';'+$userPath),'User')
    }
    $env:Path="$nd;$env:Path"
    Write-Output "qelvo: Node ready at $nd"
}
