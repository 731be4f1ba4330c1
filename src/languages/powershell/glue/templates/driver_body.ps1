    param([string]$Mode, [string]$TargetsPath, [string]$CasesPath, [string]$OutPath, [int]$MinMs)
    $codec = $script:ZelvaneCodec
    $utf8 = [System.Text.UTF8Encoding]::new($false)
    $targets = & $codec.Parse ([System.IO.File]::ReadAllText($TargetsPath))
    $commands = @{}
    foreach ($name in $targets.Keys) {
        $commands[$name] = @(Get-Command -Name $name -CommandType Function -ErrorAction Stop)[0]
    }

    function ZelvaneSplat($Target, $Arguments) {
        $splat = [ordered]@{}
        $params = @($Target['params'])
        for ($i = 0; $i -lt $Arguments.Count -and $i -lt $params.Count; $i++) {
            $arg = $Arguments[$i]
            if ($arg -is [System.Collections.IDictionary] -and $arg.Count -eq 1 -and $arg.Contains('$undefined')) { continue }
            $splat[$params[$i]] = & $codec.Unmark $arg
        }
        return $splat
    }

    # The most a case's printed output may take, in UTF-8 bytes (the harness's limit); a recorded
    # case that prints more has no line, and a replayed one that prints more fails.
    $outputLimit = 8 * 1024 * 1024
    $loudError = "printed more than 8 MiB, the most a case's captured output may take"

    # The outcome of one call; only the key '$over' when it printed past $outputLimit. What it
    # prints is taken as it comes, and none of it is kept once past the limit.
    function ZelvaneInvoke($Command, $Splat) {
        $printed = @{ Text = [System.Text.StringBuilder]::new(); Size = 0; Over = $false }
        $items = [System.Collections.Generic.List[object]]::new()
        $result = [ordered]@{}
        try {
            & $Command @Splat 2>&1 3>&1 6>&1 | ForEach-Object {
                if ($_ -is [System.Management.Automation.InformationRecord]) {
                    $piece = [string]$_.MessageData + "`n"
                } elseif ($_ -is [System.Management.Automation.WarningRecord]) {
                    $piece = 'WARNING: ' + $_.Message + "`n"
                } elseif ($_ -is [System.Management.Automation.ErrorRecord]) {
                    $piece = 'ERROR: ' + $_.ToString() + "`n"
                } else {
                    $items.Add($_)
                    return
                }
                if ($printed.Over) { return }
                $printed.Size += $utf8.GetByteCount($piece)
                if ($printed.Size -gt $outputLimit) {
                    $printed.Over = $true
                    $printed.Text = $null
                    return
                }
                [void]$printed.Text.Append($piece)
            }
            $value = if ($items.Count -eq 0) { $null } elseif ($items.Count -eq 1) { $items[0] } else { , $items.ToArray() }
            $result['ok'] = & $codec.Json $value
        } catch {
            $exception = $_.Exception
            $result['error'] = & $codec.String $exception.Message
            $result['error_type'] = & $codec.String $exception.GetType().FullName
        }
        if ($printed.Over) { return [ordered]@{ '$over' = $true } }
        if ($printed.Text.Length -gt 0) { $result['output'] = & $codec.String $printed.Text.ToString() }
        return $result
    }

    function ZelvaneFields($Fields) {
        $parts = foreach ($key in $Fields.Keys) { (& $codec.String $key) + ':' + $Fields[$key] }
        return '{' + ($parts -join ',') + '}'
    }

    # The recorded cases, read a line at a time so that a large recording costs no more memory
    # than its longest line.
    function ZelvaneCases($Path) {
        foreach ($line in [System.IO.File]::ReadLines($Path)) {
            if ($line.Trim() -ne '') { , (& $codec.Parse $line) }
        }
    }

    function ZelvaneExpected($Case) {
        $expected = [ordered]@{}
        foreach ($key in 'ok', 'error', 'error_type', 'output') {
            if ($Case.Contains($key)) { $expected[$key] = & $codec.Json $Case[$key] }
        }
        return $expected
    }

    function ZelvaneSame($Expected, $Got) {
        if ($Got.Contains('error') -and $Got['error'].StartsWith('"Rust panic:')) { return $false }
        $want = if ($Expected.Contains('output')) { $Expected['output'] } else { '""' }
        $have = if ($Got.Contains('output')) { $Got['output'] } else { '""' }
        if (-not [string]::Equals($want, $have, [System.StringComparison]::Ordinal)) { return $false }
        if ($Expected.Contains('error')) {
            return $Got.Contains('error') -and [string]::Equals($Expected['error_type'], $Got['error_type'], [System.StringComparison]::Ordinal) -and
                ($env:ZELVANE_MESSAGES -ne '1' -or [string]::Equals($Expected['error'], $Got['error'], [System.StringComparison]::Ordinal))
        }
        return -not $Got.Contains('error') -and [string]::Equals($Expected['ok'], $Got['ok'], [System.StringComparison]::Ordinal)
    }

    function ZelvaneArgs($Case) {
        if ($Case.Contains('args') -and $null -ne $Case['args']) { return , @($Case['args']) }
        return , @()
    }

    if ($Mode -eq 'record') {
        $out = [System.IO.StreamWriter]::new($OutPath, $false, $utf8)
        try {
            $inputs = & $codec.Parse ([System.IO.File]::ReadAllText($CasesPath))
            for ($index = 0; $index -lt $inputs.Count; $index++) {
                $case = $inputs[$index]
                if ($env:ZELVANE_PROGRESS) { [System.IO.File]::AppendAllText($env:ZELVANE_PROGRESS, "$index`n") }
                $fn = [string]$case['fn']
                $arguments = ZelvaneArgs $case
                $result = ZelvaneInvoke $commands[$fn] (ZelvaneSplat $targets[$fn] $arguments)
                if ($result.Contains('$over')) {
                    # No line: the start of the case is marked with "output" instead.
                    if ($env:ZELVANE_PROGRESS) { [System.IO.File]::AppendAllText($env:ZELVANE_PROGRESS, "$index output`n") }
                    continue
                }
                $line = [ordered]@{ fn = (& $codec.String $fn); args = (& $codec.Json (, $arguments)) }
                foreach ($key in $result.Keys) { $line[$key] = $result[$key] }
                $out.WriteLine((ZelvaneFields $line))
                $out.Flush()
            }
        } finally {
            $out.Dispose()
        }
    } elseif ($Mode -eq 'diff') {
        $total = 0
        $passed = 0
        $mismatches = [System.Collections.Generic.List[string]]::new()
        # Each case is replayed as its line is read.
        foreach ($line in [System.IO.File]::ReadLines($CasesPath)) {
            if ($line.Trim() -eq '') { continue }
            $case = & $codec.Parse $line
            $total++
            $fn = [string]$case['fn']
            $arguments = ZelvaneArgs $case
            $got = ZelvaneInvoke $commands[$fn] (ZelvaneSplat $targets[$fn] $arguments)
            $expected = ZelvaneExpected $case
            if ($got.Contains('$over')) {
                # None of what the port printed is kept or reported.
                $got = [ordered]@{ error = (& $codec.String $loudError) }
            } elseif (ZelvaneSame $expected $got) { $passed++; continue }
            $mismatches.Add((ZelvaneFields ([ordered]@{
                            fn = (& $codec.String $fn); args = (& $codec.Json (, $arguments))
                            expected = (ZelvaneFields $expected); actual = (ZelvaneFields $got)
                        })))
        }
        $summary = '{"total":' + $total + ',"passed":' + $passed + ',"failed":' + ($total - $passed) +
            ',"missing":[],"mismatches":[' + ($mismatches -join ',') + ']}'
        [System.IO.File]::WriteAllText($OutPath, $summary, $utf8)
    } elseif ($Mode -eq 'bench') {
        $groups = [ordered]@{}
        foreach ($case in ZelvaneCases $CasesPath) {
            $fn = [string]$case['fn']
            if (-not $groups.Contains($fn)) { $groups[$fn] = [System.Collections.Generic.List[object]]::new() }
            $groups[$fn].Add((ZelvaneSplat $targets[$fn] (ZelvaneArgs $case)))
        }
        $parts = foreach ($fn in $groups.Keys) {
            $command = $commands[$fn]
            $splats = $groups[$fn]
            $pass = {
                foreach ($splat in $splats) {
                    try { $null = & $command @splat 2>$null 3>$null 6>$null } catch { }
                }
            }
            & $pass
            $passes = 0
            $watch = [System.Diagnostics.Stopwatch]::StartNew()
            do { & $pass; $passes++ } while ($watch.Elapsed.TotalMilliseconds -lt $MinMs)
            $ns = $watch.Elapsed.TotalMilliseconds * 1e6 / ($passes * $splats.Count)
            (& $codec.String $fn) + ':{"cases":' + $splats.Count + ',"ns":' +
                $ns.ToString('R', [System.Globalization.CultureInfo]::InvariantCulture) + '}'
        }
        [System.IO.File]::WriteAllText($OutPath, '{' + ($parts -join ',') + '}', $utf8)
    }
