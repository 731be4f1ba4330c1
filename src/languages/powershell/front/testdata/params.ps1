function Get-Count {
    [OutputType([int])]
    param(
        [int]$Count,
        [string[]]$Names,
        [Parameter(Mandatory)][string[]]$Required,
        [hashtable[]]$Rows,
        [System.Collections.Hashtable]$Map,
        [switch]$Force,
        $Value,
        $Nothing = $NULL,
        $Five = 5,
        [Parameter(Mandatory = $false)]$Loose,
        [Parameter(Mandatory=$true)]$Strict,
        [int][string]$Both,
        [ int ]$Spaced,
        ${my var}
    )
    $Count
}
function Invoke-Action {
    param([scriptblock]$Action, [ref]$Out)
}
function Invoke-Block {
    param([System.Management.Automation.ScriptBlock]$A)
}
function Read-File {
    [OutputType([System.IO.FileInfo])]
    param([System.IO.FileInfo]$File, [T]$Generic)
}
function Read-Pipe {
    param([Parameter(ValueFromPipeline)][System.IO.FileInfo]$Item)
}
function Add($a, $b) { $a + $b }
function Get-None { 1 }
filter Out-Line { param([scriptblock]$Do) $_ }
workflow Run-It { 1 }
function Get-Stream { process { $_ } }
function Get-Input { $input }
function Get-Args { $args[0] }
function Get-End { end { 1 } }
function Get-Env { $env:HOME }
function Set-Thing {
  param(
      [int]$A,
        [int]$B,
  [int]$C
  )
}
if ($true) { function Hidden { } }
function Outer { function Inner { } }
