# The zelvane driver of a PowerShell unit: records calls of the original, replays recorded cases
# against the port (diff) and times both sides (bench).
param(
    [string]$Mode,
    [string]$TargetsPath,
    [string]$CasesPath,
    [string]$OutPath,
    [int]$MinMs,
    [Parameter(ValueFromRemainingArguments = $true)][string[]]$Files
)
