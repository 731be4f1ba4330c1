$ZelvaneRun = @{ Mode = $Mode; TargetsPath = $TargetsPath; CasesPath = $CasesPath; OutPath = $OutPath; MinMs = $MinMs }
foreach ($file in $Files) {
    if ($file.EndsWith('.psm1', [System.StringComparison]::OrdinalIgnoreCase)) {
        Import-Module -Name $file -Force -Global -DisableNameChecking -ErrorAction Stop
    } else {
        . $file
    }
}
