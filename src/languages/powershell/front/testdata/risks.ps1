# Each line holds one construct the scan notes.
<# a block comment line #>
Get-ChildItem | Where-Object { $_.Length -gt 0 } | ForEach-Object { $_.Name }
Get-ChildItem | ? { $_ } | % { $_ }
INVOKE-EXPRESSION $code
iex $code
& $block
& tool.exe
. .\lib\util.ps1
. $PSScriptRoot/$name.ps1
Import-Module Pester
Import-Module "$PSScriptRoot\Mod.psm1"
Import-Module "$env:MODPATH\X.psm1"
Import-Module $modulePath
using module ./Mod.psm1
using namespace System.Text
$a -eq $b
$a -like 'x*'
$a -ceq $b
$s -match '(?<year>\d{4})'
$s -match $pattern
$s -split ','
$h = [ordered]@{ a = 1 }
$u = @{ a = 1 }
$q = $x / 2
$p = $x * 2
if ($v -eq $NULL) { $Script:count = 1 }
throw "bad"
Write-Error "bad"
switch ($x) { 1 { 'one' } }
try { Get-Date } catch { }
trap { continue }
Sort-Object Name
Write-Output 1
Start-Process x
ConvertTo-Json $v
Start-Job { 1 }
class Thing { }
foreach ($i in 1..3) { }
for ($i = 0; $i -lt 3; $i++) { }
while ($false) { }
do { } while ($false)
function Get-Out { $result }
function Get-Quiet { $x = 1; Write-Host "x"; [void]$list.Add(1) }
$half = $total / 2
. "${PSScriptRoot}/lib/other.ps1"
. ..\shared\x.psm1
. C:\tools\x.ps1
$s -replace '(?=a)b', 'c'
