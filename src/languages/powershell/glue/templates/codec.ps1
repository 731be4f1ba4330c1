# Values to JSON and back with the `$` markers of recorded cases, and the calls into the port's
# library. Built once per session, so the wrapper and the driver can both carry it.
if (-not (Get-Variable -Name ZelvaneCodec -Scope Script -ErrorAction SilentlyContinue)) {
    $script:ZelvaneCodec = @{}
    $script:ZelvaneCodec.Options = [System.Text.Json.JsonSerializerOptions]::new()
    $script:ZelvaneCodec.Options.Encoder = [System.Text.Encodings.Web.JavaScriptEncoder]::UnsafeRelaxedJsonEscaping
    $script:ZelvaneCodec.Integers = [System.Collections.Generic.HashSet[type]]::new([type[]]@(
            [int], [long], [int16], [byte], [sbyte], [uint16], [uint32], [uint64], [System.Numerics.BigInteger]))
    $script:ZelvaneCodec.Escaped = [regex]'["\\\p{Cc}\p{Cs}]'
    $script:ZelvaneCodec.DocumentOptions = [System.Text.Json.JsonDocumentOptions]@{ MaxDepth = 100000 }

    $script:ZelvaneCodec.String = {
        param([string]$Text)
        [System.Text.Json.JsonSerializer]::Serialize($Text, $script:ZelvaneCodec.Options)
    }

    $script:ZelvaneCodec.Write = {
        param($Value, [System.Text.StringBuilder]$Out)
        $codec = $script:ZelvaneCodec
        $invariant = [System.Globalization.CultureInfo]::InvariantCulture
        if ($null -eq $Value) { [void]$Out.Append('null'); return }
        if ($Value -is [System.Management.Automation.PSObject]) { $Value = $Value.PSObject.BaseObject }
        if ($Value -is [string]) {
            if ($codec.Escaped.IsMatch($Value)) { [void]$Out.Append((& $codec.String $Value)) }
            else { [void]$Out.Append('"').Append($Value).Append('"') }
            return
        }
        $type = $Value.GetType()
        if ($codec.Integers.Contains($type)) { [void]$Out.Append($Value.ToString($invariant)); return }
        if ($Value -is [char]) { [void]$Out.Append((& $codec.String ([string]$Value))); return }
        if ($Value -is [bool]) { [void]$Out.Append($(if ($Value) { 'true' } else { 'false' })); return }
        if ($Value -is [System.Management.Automation.SwitchParameter]) {
            [void]$Out.Append($(if ($Value.IsPresent) { 'true' } else { 'false' })); return
        }
        if ($Value -is [double] -or $Value -is [float]) {
            $d = [double]$Value
            if ([double]::IsNaN($d)) { [void]$Out.Append('{"$num":"NaN"}'); return }
            if ([double]::IsPositiveInfinity($d)) { [void]$Out.Append('{"$num":"Infinity"}'); return }
            if ([double]::IsNegativeInfinity($d)) { [void]$Out.Append('{"$num":"-Infinity"}'); return }
            if ($d -eq 0 -and [double]::IsNegative($d)) { [void]$Out.Append('{"$num":"-0"}'); return }
            $text = $d.ToString('R', $invariant)
            if ($text -notmatch '[.eE]') { $text += '.0' }
            [void]$Out.Append($text)
            return
        }
        if ($Value -is [decimal]) {
            $text = $Value.ToString($invariant)
            if ($text -notmatch '[.eE]') { $text += '.0' }
            [void]$Out.Append($text)
            return
        }
        if ($Value -is [enum]) { [void]$Out.Append((& $codec.String $Value.ToString())); return }
        if ($Value -is [System.Collections.IDictionary]) {
            $keys = @($Value.Keys)
            if ($type -eq [hashtable]) {
                $keys = [string[]]@($keys | ForEach-Object { [string]$_ })
                [System.Array]::Sort($keys, [System.StringComparer]::Ordinal)
            }
            [void]$Out.Append('{')
            $first = $true
            foreach ($key in $keys) {
                if (-not $first) { [void]$Out.Append(',') }
                $first = $false
                [void]$Out.Append((& $codec.String ([string]$key))).Append(':')
                & $codec.Write $Value[$key] $Out
            }
            [void]$Out.Append('}')
            return
        }
        if ($Value -is [System.Management.Automation.PSCustomObject]) {
            [void]$Out.Append('{')
            $first = $true
            foreach ($property in $Value.PSObject.Properties) {
                if (-not $first) { [void]$Out.Append(',') }
                $first = $false
                [void]$Out.Append((& $codec.String $property.Name)).Append(':')
                & $codec.Write $property.Value $Out
            }
            [void]$Out.Append('}')
            return
        }
        if ($Value -is [System.Collections.IEnumerable]) {
            [void]$Out.Append('[')
            $first = $true
            foreach ($item in $Value) {
                if (-not $first) { [void]$Out.Append(',') }
                $first = $false
                & $codec.Write $item $Out
            }
            [void]$Out.Append(']')
            return
        }
        [void]$Out.Append('{"$object":').Append((& $codec.String $type.FullName)).Append('}')
    }

    $script:ZelvaneCodec.Json = {
        param($Value)
        $out = [System.Text.StringBuilder]::new()
        & $script:ZelvaneCodec.Write $Value $out
        $out.ToString()
    }

    $script:ZelvaneCodec.Element = {
        param([System.Text.Json.JsonElement]$Element)
        switch ($Element.ValueKind) {
            'String' { return $Element.GetString() }
            'Number' {
                $text = $Element.GetRawText()
                if ($text -match '^-?\d+$') {
                    $n = 0L
                    if ([long]::TryParse($text, [ref]$n)) { return $n }
                    return [System.Numerics.BigInteger]::Parse($text, [System.Globalization.CultureInfo]::InvariantCulture)
                }
                return [double]::Parse($text, [System.Globalization.CultureInfo]::InvariantCulture)
            }
            'True' { return $true }
            'False' { return $false }
            'Array' {
                $items = [System.Collections.Generic.List[object]]::new()
                foreach ($item in $Element.EnumerateArray()) { $items.Add((& $script:ZelvaneCodec.Element $item)) }
                return , $items.ToArray()
            }
            'Object' {
                $table = [ordered]@{}
                foreach ($property in $Element.EnumerateObject()) {
                    $table[$property.Name] = & $script:ZelvaneCodec.Element $property.Value
                }
                return $table
            }
            default { return $null }
        }
    }

    $script:ZelvaneCodec.Parse = {
        param([string]$Json)
        $document = [System.Text.Json.JsonDocument]::Parse($Json, $script:ZelvaneCodec.DocumentOptions)
        try { return , (& $script:ZelvaneCodec.Element $document.RootElement) } finally { $document.Dispose() }
    }

    $script:ZelvaneCodec.Unmark = {
        param($Value)
        if ($null -eq $Value) { return $null }
        if ($Value -is [System.Collections.IDictionary]) {
            if ($Value.Count -eq 1 -and $Value.Contains('$num')) {
                switch ($Value['$num']) {
                    'NaN' { return [double]::NaN }
                    'Infinity' { return [double]::PositiveInfinity }
                    '-Infinity' { return [double]::NegativeInfinity }
                    '-0' { return [System.BitConverter]::Int64BitsToDouble([long]::MinValue) }
                }
            }
            if ($Value.Count -eq 1 -and $Value.Contains('$undefined')) { return $null }
            foreach ($key in @($Value.Keys)) { $Value[$key] = & $script:ZelvaneCodec.Unmark $Value[$key] }
            return $Value
        }
        if ($Value -is [object[]]) {
            for ($i = 0; $i -lt $Value.Length; $i++) { $Value[$i] = & $script:ZelvaneCodec.Unmark $Value[$i] }
            return , $Value
        }
        return $Value
    }

    # The exception a port's error names, built only when the type is an exception type.
    $script:ZelvaneCodec.Error = {
        param([string]$Message)
        if ($Message -match '(?s)^([A-Za-z_][\w.+]*): (.*)$') {
            $type = $Matches[1] -as [type]
            if ($null -ne $type -and [System.Exception].IsAssignableFrom($type)) {
                try { return [System.Activator]::CreateInstance($type, [object[]]@($Matches[2])) } catch { }
            }
        }
        return [System.Management.Automation.RuntimeException]::new($Message)
    }

    $script:ZelvaneCodec.Load = {
        param([string]$Path)
        if (-not (Test-Path -LiteralPath $Path -PathType Leaf)) {
            throw "zelvane: no built library at $Path (run ``zelvane build``)"
        }
        $name = 'Zelvane' + [guid]::NewGuid().ToString('N')
        $assembly = [System.Reflection.Emit.AssemblyBuilder]::DefineDynamicAssembly(
            [System.Reflection.AssemblyName]::new($name), [System.Reflection.Emit.AssemblyBuilderAccess]::Run)
        $module = $assembly.DefineDynamicModule($name)
        $builder = $module.DefineType("$name.Native", 'Public, Abstract, Sealed')
        foreach ($entry in @(
                @('zelvane_call', [System.IntPtr], [type[]]@([byte[]], [byte[]])),
                @('zelvane_free', [void], [type[]]@([System.IntPtr])))) {
            $method = $builder.DefinePInvokeMethod($entry[0], $Path,
                [System.Reflection.MethodAttributes]'Public, Static, PinvokeImpl',
                [System.Reflection.CallingConventions]::Standard, $entry[1], $entry[2],
                [System.Runtime.InteropServices.CallingConvention]::Cdecl,
                [System.Runtime.InteropServices.CharSet]::Ansi)
            $method.SetImplementationFlags('PreserveSig')
        }
        return $builder.CreateType()
    }

    $script:ZelvaneCodec.Call = {
        param([type]$Native, [string]$Name, [object[]]$Arguments)
        $codec = $script:ZelvaneCodec
        $utf8 = [System.Text.Encoding]::UTF8
        $json = & $codec.Json (, $Arguments)
        $answer = $Native::zelvane_call($utf8.GetBytes($Name + [char]0), $utf8.GetBytes($json + [char]0))
        if ($answer -eq [System.IntPtr]::Zero) { throw "zelvane: no answer from ``$Name``" }
        try { $text = [System.Runtime.InteropServices.Marshal]::PtrToStringUTF8($answer) }
        finally { $Native::zelvane_free($answer) }
        if ($text -match '^\{"ok":(true|false|null|-?\d{1,18}|-?\d+(\.\d+)?([eE][-+]?\d+)?|"[^"\\\p{Cc}]*")\}$') {
            $scalar = $Matches[1]
            if ($scalar -eq 'true') { return $true }
            if ($scalar -eq 'false') { return $false }
            if ($scalar -eq 'null') { return }
            if ($scalar.StartsWith('"')) { return $scalar.Substring(1, $scalar.Length - 2) }
            if ($scalar -match '^-?\d{1,18}$') { return [long]$scalar }
            return [double]::Parse($scalar, [System.Globalization.CultureInfo]::InvariantCulture)
        }
        $parsed = & $codec.Parse $text
        if ($parsed.Contains('panic')) { throw "Rust panic: $($parsed['panic'])" }
        if ($parsed.Contains('error')) { throw (& $codec.Error ([string]$parsed['error'])) }
        $value = $parsed['ok']
        if ($text.Contains('"$')) { $value = & $codec.Unmark $value }
        if ($null -eq $value) { return }
        if ($value -is [object[]] -and $value.Length -ge 2) { return , $value }
        return $value
    }
}
