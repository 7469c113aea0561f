# Installs a private Node.js into %LOCALAPPDATA%\qelvo-node on Windows: from
# the archive bundled with the application when there is one, else from the
# mirror, checked against its SHASUMS256.txt; then adds it to the user's PATH.
#
# The planner fills in the @...@ settings and drops the comment lines;
# __RESOURCE_DIR__ is the application's resource folder, filled in when the
# step runs.
$ErrorActionPreference='Stop'
# An existing Node.js counts only when it is at least the minimum version the
# planner asks for, not merely of the same major number.
$usable=$false; $v=''
try {
    $v=(node -v 2>$null)
    if ($v -match '^v(\d+)\.(\d+)\.(\d+)' -and [int]$Matches[1] -ge @MIN_MAJOR@) {
        $usable=([version]('{0}.{1}.{2}' -f $Matches[1],$Matches[2],$Matches[3]) -ge [version]'@MIN_VERSION@')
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
        if ($res -ne '' -and (Test-Path -LiteralPath $bundled)) {
            Write-Output "qelvo: using bundled Node (offline) from $bundled"
            try { Expand-Archive -LiteralPath $bundled -DestinationPath $root -Force; $unpacked=$true } catch {
                Write-Output "qelvo: bundled Node expand failed ($($_.Exception.Message)), will try mirror download."
            }
        } else {
            Write-Output "qelvo: no bundled Node at $bundled (resource dir=$res), downloading from mirror."
        }
        if (-not $unpacked) {
            Write-Output 'qelvo: downloading Node from China mirror...'
            $tmp=Join-Path $env:TEMP ('qelvo-'+$zipName)
            Invoke-WebRequest -UseBasicParsing -Uri '@NODE_VERSION_URL@/node-v@NODE_VERSION@-win-x64.zip' -OutFile $tmp
            $sums=[string](Invoke-WebRequest -UseBasicParsing -Uri '@NODE_VERSION_URL@/SHASUMS256.txt').Content
            $want=''
            foreach ($line in ($sums -split "`n")) {
                $parts=$line.Trim() -split '\s+'
                if ($parts.Count -ge 2 -and $parts[1] -eq $zipName) { $want=$parts[0]; break }
            }
            $got=(Get-FileHash -Algorithm SHA256 -LiteralPath $tmp).Hash
            if ($want -eq '' -or $want.ToLower() -ne $got.ToLower()) {
                Remove-Item -Force $tmp
                throw "qelvo: Node 安装包校验失败($zipName),已停止安装。"
            }
            Expand-Archive -LiteralPath $tmp -DestinationPath $root -Force; Remove-Item -Force $tmp
        }
    }
    if (-not (Test-Path $exe)) { throw "Node 安装后仍找不到 $exe" }
    $userPath=[Environment]::GetEnvironmentVariable('Path','User')
    if (-not $userPath) {
        [Environment]::SetEnvironmentVariable('Path',$nd,'User')
    } elseif (-not (($userPath -split ';') -contains $nd)) {
        [Environment]::SetEnvironmentVariable('Path',($nd+';'+$userPath),'User')
    }
    $env:Path="$nd;$env:Path"
    Write-Output "qelvo: Node ready at $nd"
}
