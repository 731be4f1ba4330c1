namespace {
use Zelvane\Codec;

// The zelvane driver of a PHP unit: records calls of the original, replays recorded cases
// against the port (diff) and times both sides (bench).
// Arguments: <mode> <targets.json> <cases> <output> <min_ms> <file>...
\ini_set('display_errors', 'stderr');

$zelvaneMode = $argv[1] ?? '';
$zelvaneTargetsPath = $argv[2] ?? '';
$zelvaneCasesPath = $argv[3] ?? '';
$zelvaneOutputPath = $argv[4] ?? '';
$zelvaneMinMs = (int) ($argv[5] ?? '0');

// A record takes its inputs before any of the original loads: a driver started before they are
// ready reads them from its standard input as they are checked, and runs nothing of the original
// without them all (zelvane_waited_inputs, at the end: the lines of this file stay where they are).
$zelvaneInputs = $zelvaneMode !== 'record' ? [] : ($zelvaneCasesPath === 'php://stdin' ? zelvane_waited_inputs()
    : \json_decode(\file_get_contents($zelvaneCasesPath), true, Codec::DEPTH, JSON_THROW_ON_ERROR));

$zelvaneAutoload = \getenv('ZELVANE_PHP_AUTOLOAD');
if (\is_string($zelvaneAutoload) && $zelvaneAutoload !== '') {
    require_once $zelvaneAutoload;
}
$zelvaneClassMapPath = \getenv('ZELVANE_PHP_CLASSMAP');
if (\is_string($zelvaneClassMapPath) && $zelvaneClassMapPath !== '') {
    $zelvaneClassMap = \json_decode(
        \file_get_contents($zelvaneClassMapPath), true, Codec::DEPTH, JSON_THROW_ON_ERROR
    );
    \spl_autoload_register(static function (string $class) use ($zelvaneClassMap): void {
        $key = \strtolower($class);
        if (isset($zelvaneClassMap[$key])) {
            require_once $zelvaneClassMap[$key];
        }
    });
}
zelvane_start_coverage($zelvaneMode, \array_slice($argv, 6)); foreach (\array_slice($argv, 6) as $zelvaneFile) {
    require_once $zelvaneFile;
}
$zelvaneTargets = \json_decode(
    \file_get_contents($zelvaneTargetsPath), true, Codec::DEPTH, JSON_THROW_ON_ERROR
);

function zelvane_params(string $target): array
{
    $at = \strpos($target, '::');
    $reflection = $at === false
        ? new \ReflectionFunction($target)
        : new \ReflectionMethod(\substr($target, 0, $at), \substr($target, $at + 2));
    return $reflection->getParameters();
}

function zelvane_is_undefined($arg): bool
{
    return \is_array($arg) && \count($arg) === 1 && \array_key_exists('$undefined', $arg);
}

// The call's arguments: plain values as they are, markers and lists decoded.
function zelvane_args(string $target, array $case): array
{
    $args = $case['args'] ?? [];
    foreach ($args as $arg) {
        if (\is_array($arg)) {
            return zelvane_decoded_args($target, $args);
        }
    }
    return \array_values($args);
}

function zelvane_decoded_args(string $target, array $args): array
{
    while ($args !== [] && \is_array(\end($args)) && \array_key_exists('$undefined', \end($args))) {
        \array_pop($args);
    }
    $out = [];
    $byName = false;
    $params = null;
    foreach (\array_values($args) as $i => $arg) {
        if (zelvane_is_undefined($arg)) {
            $byName = true;
            continue;
        }
        if (!$byName) {
            $out[] = Codec::dec($arg);
            continue;
        }
        $params ??= zelvane_params($target);
        $key = isset($params[$i]) ? $params[$i]->getName() : $i;
        $out[$key] = Codec::dec($arg);
    }
    return $out;
}

function zelvane_state(array $args): string
{
    return (string) \json_encode(
        Codec::enc($args),
        (Codec::FLAGS & ~JSON_THROW_ON_ERROR) | JSON_INVALID_UTF8_SUBSTITUTE | JSON_PARTIAL_OUTPUT_ON_ERROR
    );
}

// By reference, so that what the target changes through its reference parameters shows in $args.
function zelvane_invoke(string $target, array &$args)
{
    $at = \strpos($target, '::');
    if ($at === false) {
        return $target(...$args);
    }
    return [\substr($target, 0, $at), \substr($target, $at + 2)](...$args);
}

// Whether the target takes any parameter by reference, the only way a call can change its
// arguments; looked up once per target.
function zelvane_takes_references(string $target): bool
{
    static $known = [];
    if (!isset($known[$target])) {
        $known[$target] = false;
        foreach (zelvane_params($target) as $param) {
            if ($param->isPassedByReference()) {
                $known[$target] = true;
            }
        }
    }
    return $known[$target];
}

// The most a case's printed output may take, in bytes; a recorded case that prints more has no
// line, and a replayed one that prints more fails.
const ZELVANE_OUTPUT_LIMIT = 8 * 1024 * 1024;
const ZELVANE_LOUD_ERROR = "printed more than 8 MiB, the most a case's captured output may take";

// What a recorded or replayed call prints, taken from the output buffer a chunk at a time so that nothing is
// kept once it passes the limit.
$zelvanePrinted = '';
$zelvanePrintedOver = false;

function zelvane_keep_printed(string $chunk, int $phase): string
{
    if (!$GLOBALS['zelvanePrintedOver'] && $chunk !== '') {
        if (\strlen($chunk) > ZELVANE_OUTPUT_LIMIT - \strlen($GLOBALS['zelvanePrinted'])) {
            $GLOBALS['zelvanePrintedOver'] = true;
            $GLOBALS['zelvanePrinted'] = '';
        } else {
            $GLOBALS['zelvanePrinted'] .= $chunk;
        }
    }
    return '';
}

function zelvane_call(string $target, array $case): array
{
    $args = zelvane_args($target, $case);
    $references = zelvane_takes_references($target);
    $before = $references ? zelvane_state($args) : '';
    $bounded = $GLOBALS['zelvaneMode'] === 'record' || $GLOBALS['zelvaneMode'] === 'diff';
    if ($bounded) {
        $GLOBALS['zelvanePrinted'] = '';
        $GLOBALS['zelvanePrintedOver'] = false;
        \ob_start('zelvane_keep_printed', 65536);
    } else {
        \ob_start();
    }
    try {
        $result = ['ok' => Codec::enc(zelvane_invoke($target, $args))];
    } catch (\Throwable $e) {
        $result = ['error' => $e->getMessage(), 'error_type' => \get_class($e)];
    } finally {
        if ($bounded) {
            \ob_end_flush();
            $output = $GLOBALS['zelvanePrinted'];
            $GLOBALS['zelvanePrinted'] = '';
        } else {
            $output = \ob_get_clean();
        }
    }
    if ($bounded && $GLOBALS['zelvanePrintedOver']) {
        return [['output_over' => true], null, []];
    }
    if (\is_string($output) && $output !== '') {
        $result['output'] = $output;
    }
    // A record reads the arguments after the call only when the target can change them.
    $now = $references || $GLOBALS['zelvaneMode'] !== 'record' ? Codec::enc($args) : null;
    $fx = $references && zelvane_state($args) !== $before ? ['args_after' => $now] : [];
    return [$result, $now, $fx];
}

/** The recorded cases, read a line at a time so that a large recording costs no more memory than its longest line. */
function zelvane_lines(string $path): \Generator
{
    $in = \fopen($path, 'rb');
    if ($in === false) {
        return;
    }
    try {
        while (($line = \fgets($in)) !== false) {
            if (\str_ends_with($line, "\n")) {
                $line = \substr($line, 0, -1);
            }
            if (\trim($line) === '') {
                continue;
            }
            yield \json_decode($line, true, Codec::DEPTH, JSON_THROW_ON_ERROR);
        }
    } finally {
        \fclose($in);
    }
}

function zelvane_same(array $expected, array $got): bool
{
    if (isset($got['error']) && \is_string($got['error']) && \str_starts_with($got['error'], 'Rust panic:')) {
        return false;
    }
    if (($expected['output'] ?? '') !== ($got['output'] ?? '')) {
        return false;
    }
    if (\array_key_exists('error', $expected)) {
        return \array_key_exists('error', $got)
            && ($expected['error_type'] ?? null) === ($got['error_type'] ?? null)
            && (\getenv('ZELVANE_MESSAGES') !== '1' || $expected['error'] === $got['error']);
    }
    return !\array_key_exists('error', $got)
        && \json_encode($expected['ok'] ?? null, Codec::FLAGS) === \json_encode($got['ok'] ?? null, Codec::FLAGS);
}

function zelvane_target($targets, $fn): ?string
{
    if (!\is_string($fn) || !isset($targets[$fn]) || !\is_string($targets[$fn])) {
        return null;
    }
    $target = $targets[$fn];
    $at = \strpos($target, '::');
    if ($at === false) {
        return \function_exists($target) ? $target : null;
    }
    return \is_callable([\substr($target, 0, $at), \substr($target, $at + 2)]) ? $target : null;
}

function zelvane_result_keys(array $case): array
{
    $out = [];
    foreach ($case as $key => $value) {
        if (\in_array($key, ['ok', 'error', 'error_type', 'output'], true)) {
            $out[$key] = $value;
        }
    }
    return $out;
}

// The runner's progress slot and output buffer, mapped shared through FFI: a case's start is a
// store into the slot, its line a copy into the buffer, which goes out to the output file in one
// write when full. The buffer's header says how many bytes of the file come before it and how many
// it holds; the pages outlive this process, so the runner reads what the buffer holds however the
// run ends. Its state is its own, out of reach of the original's globals.
final class ZelvaneRecordBuffer
{
    private $before = 0;
    private $held = 0;

    private function __construct(
        private $out,
        private $slot,
        private $head,
        private $bytes,
        private int $capacity
    ) {
    }

    // The slot and buffer the runner offers, or null where PHP has no FFI or they do not map.
    public static function open($out): ?self
    {
        $slotPath = \getenv('ZELVANE_PROGRESS_SLOT');
        $bufferPath = \getenv('ZELVANE_PROGRESS_BUFFER');
        if (!\class_exists('FFI') || !\is_string($slotPath) || $slotPath === ''
            || !\is_string($bufferPath) || $bufferPath === '') {
            return null;
        }
        $size = @\filesize($bufferPath);
        if (!\is_int($size) || $size <= 16) {
            return null;
        }
        try {
            $libc = \FFI::cdef(
                'void *mmap(void *addr, size_t length, int prot, int flags, int fd, long offset);'
                . 'int open(const char *path, int flags); int close(int fd);',
                'libc.so.6'
            );
            $map = static function (string $path, int $length) use ($libc) {
                $fd = $libc->open($path, 2); // O_RDWR
                if ($fd < 0) {
                    return null;
                }
                $at = $libc->mmap(null, $length, 3, 1, $fd, 0); // PROT_READ | PROT_WRITE, MAP_SHARED
                $libc->close($fd);
                return \FFI::cast('intptr_t', $at)->cdata === -1 ? null : $at;
            };
            $slot = $map($slotPath, 8);
            $buffer = $slot === null ? null : $map($bufferPath, $size);
            if ($buffer === null) {
                return null;
            }
            return new self(
                $out,
                \FFI::cast('uint64_t*', $slot),
                \FFI::cast('uint64_t*', $buffer),
                \FFI::cast('char*', $buffer),
                $size - 16
            );
        } catch (\Throwable $e) {
            return null;
        }
    }

    public function start(int $index): void
    {
        $this->slot[0] = $index + 1;
    }

    public function keep(string $text): void
    {
        $length = \strlen($text);
        if ($this->held + $length > $this->capacity) {
            $this->flush();
        }
        if ($length > $this->capacity) {
            \fwrite($this->out, $text);
            $this->before += $length;
            $this->head[0] = $this->before;
            return;
        }
        // Pointer arithmetic: no element is made to take its address.
        \FFI::memcpy($this->bytes + (16 + $this->held), $text, $length);
        $this->held += $length;
        $this->head[1] = $this->held;
    }

    // Writes what the buffer holds out; until the header says so, the runner takes the part of the
    // buffer the file lacks.
    public function flush(): void
    {
        if ($this->held === 0) {
            return;
        }
        \fwrite($this->out, \FFI::string(\FFI::addr($this->bytes[16]), $this->held));
        $this->head[1] = 0;
        $this->before += $this->held;
        $this->held = 0;
        $this->head[0] = $this->before;
    }
}

if ($zelvaneMode === 'record') {
    // The driver's own arrays make no cycles, and the collector would walk them between cases.
    \gc_disable();
    $out = \fopen($zelvaneOutputPath, 'wb');
    $inputs = $zelvaneInputs;
    $zelvaneInputs = null;
    // Where the runner's slot and buffer map, each case's start is a store into the slot, and its
    // line, or the mark of a case that printed too much, is copied into the buffer, which goes out
    // to the output file when full: the runner reads what the buffer holds however the run ends.
    // Otherwise, where the runner takes marks in the output file, each case's start is marked
    // there, in the one write that also carries the line of the case before it; the last line is
    // followed by a mark too. Otherwise each start is a line of the progress file.
    $marks = \getenv('ZELVANE_PROGRESS_MARKS') === '1';
    $zelvaneBuffer = $marks ? ZelvaneRecordBuffer::open($out) : null;
    $progressPath = \getenv('ZELVANE_PROGRESS');
    $progress = !$marks && \is_string($progressPath) && $progressPath !== ''
        ? \fopen($progressPath, 'ab') : null;
    $pending = '';
    $zelvaneFound = [];
    zelvane_begin_cases();
    // How many inputs ran: fewer when a guided run is done early.
    $zelvaneRan = \count($inputs);
    foreach ($inputs as $index => $input) {
        if (zelvane_guided_done()) {
            $zelvaneRan = $index;
            break;
        }
        if ($zelvaneBuffer !== null) {
            $zelvaneBuffer->start($index);
        } elseif ($marks) {
            \fwrite($out, "$pending#$index\n");
            \fflush($out);
            $pending = '';
        } elseif ($progress !== null) {
            \fwrite($progress, "$index\n");
            \fflush($progress);
        }
        // A function, once found, stays defined: each name is looked up once.
        $fn = $input['fn'];
        $target = \is_string($fn) ? ($zelvaneFound[$fn] ??= zelvane_target($zelvaneTargets, $fn)) : null;
        if ($target === null) {
            // The original no longer defines it: that is not a result to record.
            \fwrite(\STDERR, "the original has no function for {$input['fn']}\nzelvane-missing-export {$input['fn']}\n");
            exit(2);
        }
        [$result, $now, $fx] = zelvane_call($target, $input);
        if ($zelvaneCoverage !== false && $zelvaneUnreached === null) {
            $zelvaneNow = \microtime(true);
            if ($zelvaneCoverageSaved === null || $zelvaneNow - $zelvaneCoverageSaved >= 0.25) {
                $zelvaneCoverageSaved = $zelvaneNow;
                zelvane_save_coverage();
            }
        }
        if (isset($result['output_over'])) {
            zelvane_end_case(false);
            // No line: the case's start is followed by "output" instead.
            if ($zelvaneBuffer !== null) {
                $zelvaneBuffer->keep("#$index output\n");
            } elseif ($marks) {
                $pending = "#$index output\n";
            } elseif ($progress !== null) {
                \fwrite($progress, "$index output\n");
                \fflush($progress);
            }
            continue;
        }
        // Built in place: each union would copy the line.
        $line = ['fn' => $input['fn'], 'args' => $input['args'] ?? []];
        foreach ($result as $key => $value) {
            $line[$key] = $value;
        }
        $line['post'] = true;
        if ($fx !== []) {
            $line['args_after'] = $fx['args_after'];
        }
        try {
            $pending = \json_encode($line, Codec::FLAGS);
        } catch (\JsonException $e) {
            zelvane_end_case(false);
            continue;
        }
        // Last, for the runner to take off again: only a case with a line may count as reaching.
        $reachedNew = zelvane_end_case(true);
        if ($reachedNew !== null) {
            $pending = \substr($pending, 0, -1) . ',"reached_new":' . ($reachedNew ? 'true' : 'false') . '}';
        }
        $pending .= "\n";
        if ($zelvaneBuffer !== null) {
            $zelvaneBuffer->keep($pending);
            $pending = '';
        } elseif (!$marks) {
            \fwrite($out, $pending);
            \fflush($out);
            $pending = '';
        }
    }
    if ($zelvaneBuffer !== null) {
        $zelvaneBuffer->flush();
    } elseif ($marks && $zelvaneRan > 0) {
        \fwrite($out, $pending . '#' . ($zelvaneRan - 1) . "\n");
        \fflush($out);
    }
    \fclose($out);
} elseif ($zelvaneMode === 'diff') {
    $summary = ['total' => 0, 'passed' => 0, 'failed' => 0, 'missing' => [], 'mismatches' => [], 'legacy_cases' => 0];
    // The runner asks for the cases from ZELVANE_DIFF_FROM up to ZELVANE_DIFF_TO and is told of
    // each case before it starts (a line of its position in ZELVANE_PROGRESS), so that a case that
    // hangs or ends the process can be named and the run started again after it. Each finished
    // case's share of the summary goes to ZELVANE_DIFF_RESULTS as a line, so that the cases before
    // such a case need not run again.
    $first = (int) (\getenv('ZELVANE_DIFF_FROM') ?: 0);
    $last = \getenv('ZELVANE_DIFF_TO');
    $last = \is_string($last) && $last !== '' ? (int) $last : null;
    $progressPath = \getenv('ZELVANE_PROGRESS');
    $progress = \is_string($progressPath) && $progressPath !== '' ? \fopen($progressPath, 'ab') : null;
    $resultsPath = \getenv('ZELVANE_DIFF_RESULTS');
    $results = \is_string($resultsPath) && $resultsPath !== '' ? \fopen($resultsPath, 'ab') : null;
    foreach (zelvane_lines($zelvaneCasesPath) as $position => $case) {
        if ($last !== null && $position >= $last) {
            break;
        }
        if ($position < $first) {
            continue;
        }
        if ($progress !== null) {
            \fwrite($progress, "$position\n");
            \fflush($progress);
        }
        $before = $summary;
        try {
            $summary['total']++;
            $fn = $case['fn'] ?? null;
            $args = $case['args'] ?? [];
            $expected = zelvane_result_keys($case);
            $target = zelvane_target($zelvaneTargets, $fn);
            if ($target === null) {
                if (!\in_array($fn, $summary['missing'], true)) {
                    $summary['missing'][] = $fn;
                }
                $summary['failed']++;
                $summary['mismatches'][] = ['fn' => $fn, 'args' => $args, 'expected' => (object) $expected, 'actual' => ['missing' => true]];
                continue;
            }
            [$got, $now, $fx] = zelvane_call($target, $case);
            if (isset($got['output_over'])) {
                // What the port printed is judged on every case: past the limit the case fails and
                // none of the output is kept.
                if (($case['post'] ?? false) === true && \array_key_exists('args_after', $case)) {
                    $expected['args_after'] = $case['args_after'];
                } elseif (($case['post'] ?? false) !== true) {
                    $summary['legacy_cases']++;
                }
                $summary['failed']++;
                $summary['mismatches'][] = ['fn' => $fn, 'args' => $args, 'expected' => (object) $expected, 'actual' => ['error' => ZELVANE_LOUD_ERROR]];
                continue;
            }
            $effectsAgree = true;
            if (($case['post'] ?? false) === true) {
                if (\array_key_exists('args_after', $case)) {
                    $expected['args_after'] = $case['args_after'];
                    $got['args_after'] = $fx['args_after'] ?? $now;
                } elseif (\array_key_exists('args_after', $fx)) {
                    $got['args_after'] = $fx['args_after'];
                }
                $effectsAgree = \json_encode($case['args_after'] ?? null, Codec::FLAGS)
                    === \json_encode($fx['args_after'] ?? null, Codec::FLAGS);
            } else {
                $summary['legacy_cases']++;
            }
            if ($effectsAgree && zelvane_same($expected, $got)) {
                $summary['passed']++;
            } else {
                $summary['failed']++;
                $summary['mismatches'][] = ['fn' => $fn, 'args' => $args, 'expected' => (object) $expected, 'actual' => (object) $got];
            }
        } finally {
            if ($results !== null) {
                $part = ['position' => $position];
                foreach ($summary as $key => $value) {
                    $part[$key] = \is_array($value) ? \array_slice($value, \count($before[$key])) : $value - $before[$key];
                }
                \fwrite($results, \json_encode($part, Codec::FLAGS | JSON_INVALID_UTF8_SUBSTITUTE) . "\n");
                \fflush($results);
            }
        }
    }
    \file_put_contents($zelvaneOutputPath, \json_encode($summary, Codec::FLAGS | JSON_INVALID_UTF8_SUBSTITUTE));
} elseif ($zelvaneMode === 'bench') {
    // A call can end the process past any catch or never return: each case is named in
    // ZELVANE_BENCH_CASES ("<position>\t<name>") before its first call, and "-\t<name>" before the
    // timed passes of a name, so that the runner knows which case to stop or leave out. The cases
    // at the positions in ZELVANE_BENCH_SKIP are not called.
    $announcedPath = \getenv('ZELVANE_BENCH_CASES');
    $announced = \is_string($announcedPath) && $announcedPath !== '' ? \fopen($announcedPath, 'ab') : null;
    $announce = static function (string $line) use ($announced): void {
        if ($announced !== null) {
            \fwrite($announced, "$line\n");
            \fflush($announced);
        }
    };
    $skipped = [];
    foreach (\explode(',', (string) \getenv('ZELVANE_BENCH_SKIP')) as $text) {
        if (\trim($text) !== '') {
            $skipped[(int) $text] = true;
        }
    }
    $groups = [];
    foreach (zelvane_lines($zelvaneCasesPath) as $position => $case) {
        if (isset($skipped[$position])) {
            continue;
        }
        $fn = $case['fn'];
        $target = $zelvaneTargets[$fn];
        $groups[$fn] ??= [$target, [], []];
        $groups[$fn][1][] = zelvane_args($target, $case);
        $groups[$fn][2][] = $position;
    }
    // The cases timed so far and all of them, a line "<done>/<total>" each time a name is done,
    // for the count on a terminal.
    $progressPath = \getenv('ZELVANE_PROGRESS');
    $total = 0;
    foreach ($groups as [, $calls]) {
        $total += \count($calls);
    }
    $done = 0;
    $advance = static function (int $count) use ($progressPath, $total, &$done): void {
        $done += $count;
        if (\is_string($progressPath) && $progressPath !== '') {
            \file_put_contents($progressPath, "{$done}/{$total}\n", FILE_APPEND);
        }
    };
    $advance(0);
    $result = [];
    foreach ($groups as $fn => [$target, $calls, $positions]) {
        $pass = static function (bool $naming) use ($target, $calls, $positions, $announce, $fn): void {
            \ob_start();
            foreach ($calls as $i => $args) {
                if ($naming) {
                    $announce("{$positions[$i]}\t$fn");
                }
                try {
                    zelvane_invoke($target, $args);
                } catch (\Throwable $ignored) {
                }
            }
            \ob_end_clean();
        };
        $pass(true);
        $announce("-\t$fn");
        $passes = 0;
        $start = \hrtime(true);
        do {
            $pass(false);
            $passes++;
            $elapsed = \hrtime(true) - $start;
        } while ($elapsed / 1e6 < $zelvaneMinMs);
        $result[$fn] = ['cases' => \count($calls), 'ns' => $elapsed / ($passes * \count($calls))];
        $advance(\count($calls));
    }
    \file_put_contents($zelvaneOutputPath, \json_encode($result === [] ? new \stdClass() : $result, Codec::FLAGS));
}

/**
 * Line coverage of the unit's files while the original is recorded, where pcov is loaded: a report
 * "php-<pid>.json" in the folder ZELVANE_COVERAGE names, saved now and then and at the end. A
 * guided run (ZELVANE_UNREACHED names the lines no recorded case reached, a JSON object of files to
 * line numbers) measures each case on its own: its report, "php-guided-<pid>.json", holds only the
 * cases that reached one of those lines, which `zelvane_end_case` tells. With
 * ZELVANE_GUIDED_PATIENCE set to N, it is done (`zelvane_guided_done`) once N cases in a row reached
 * nothing new, or every line was reached.
 */
function zelvane_start_coverage(string $mode, array $files): void
{
    $folder = $mode === 'record' ? \getenv('ZELVANE_COVERAGE') : false;
    $GLOBALS['zelvaneCoverage'] = false;
    $GLOBALS['zelvaneCoverageSaved'] = null;
    $GLOBALS['zelvaneCoveredFiles'] = [];
    $GLOBALS['zelvaneUnreached'] = null;
    $GLOBALS['zelvaneKept'] = [];
    $GLOBALS['zelvanePatience'] = (int) \getenv('ZELVANE_GUIDED_PATIENCE');
    $GLOBALS['zelvaneMisses'] = 0;
    if (!\is_string($folder) || $folder === '' || !\function_exists('\\pcov\\start')) {
        return;
    }
    foreach ($files as $file) {
        $GLOBALS['zelvaneCoveredFiles'][] = \realpath($file) ?: $file;
    }
    $GLOBALS['zelvaneCoverage'] = $folder;
    $listedPath = \getenv('ZELVANE_UNREACHED');
    $listed = \is_string($listedPath) && $listedPath !== '' ? @\file_get_contents($listedPath) : false;
    $listed = \is_string($listed) ? \json_decode($listed, true) : null;
    if (\is_array($listed)) {
        $GLOBALS['zelvaneUnreached'] = [];
        foreach ($listed as $name => $lines) {
            if (!\is_array($lines)) {
                continue;
            }
            foreach ($lines as $line) {
                if (\is_int($line)) {
                    $GLOBALS['zelvaneUnreached'][\realpath((string) $name) ?: (string) $name][$line] = true;
                }
            }
        }
    }
    \pcov\start();
    \register_shutdown_function('zelvane_save_coverage');
}

/** Whether a guided run with a patience is done: enough cases in a row reached nothing new. */
function zelvane_guided_done(): bool
{
    global $zelvaneCoverage, $zelvaneUnreached, $zelvanePatience, $zelvaneMisses;
    if ($zelvaneCoverage === false || $zelvaneUnreached === null || $zelvanePatience <= 0) {
        return false;
    }
    return $zelvaneMisses >= $zelvanePatience || \array_filter($zelvaneUnreached) === [];
}

/** Forgets what ran so far: the cases of a guided run are measured from here. */
function zelvane_begin_cases(): void
{
    if ($GLOBALS['zelvaneCoverage'] !== false && $GLOBALS['zelvaneUnreached'] !== null) {
        \pcov\clear();
    }
}

/**
 * Whether the case just run reached a line no case had reached, in a guided run (null in any
 * other): its lines then count as reached, and are unreached no more. A case without a line
 * (`$recorded` false) reaches nothing.
 */
function zelvane_end_case(bool $recorded): ?bool
{
    global $zelvaneCoverage, $zelvaneCoveredFiles, $zelvaneUnreached, $zelvaneKept, $zelvaneMisses;
    if ($zelvaneCoverage === false || $zelvaneUnreached === null) {
        return null;
    }
    $ran = \pcov\collect(\pcov\inclusive, $zelvaneCoveredFiles);
    \pcov\clear();
    ++$zelvaneMisses;
    if (!$recorded) {
        return false;
    }
    $hit = false;
    foreach ($ran as $file => $lines) {
        $left = $zelvaneUnreached[\realpath($file) ?: $file] ?? [];
        foreach ($lines as $line => $count) {
            if ($count > 0 && isset($left[$line])) {
                $hit = true;
                break 2;
            }
        }
    }
    if (!$hit) {
        return false;
    }
    $zelvaneMisses = 0;
    foreach ($ran as $file => $lines) {
        $name = \realpath($file) ?: $file;
        foreach ($lines as $line => $count) {
            $zelvaneKept[$name][$line] = ($zelvaneKept[$name][$line] ?? false) || $count > 0;
            if ($count > 0) {
                unset($zelvaneUnreached[$name][$line]);
            }
        }
    }
    zelvane_save_coverage();
    return true;
}

/** The first and last line of each function and method the original's files declare, by file. */
function zelvane_function_spans(): array
{
    $spans = [];
    $add = static function ($reflection) use (&$spans): void {
        $file = $reflection->getFileName();
        if (\is_string($file)) {
            $spans[\realpath($file) ?: $file][] = [$reflection->getStartLine(), $reflection->getEndLine()];
        }
    };
    foreach (\get_defined_functions()['user'] as $function) {
        $add(new \ReflectionFunction($function));
    }
    foreach (\array_merge(\get_declared_classes(), \get_declared_traits()) as $class) {
        $reflection = new \ReflectionClass($class);
        if (!$reflection->isUserDefined()) {
            continue;
        }
        foreach ($reflection->getMethods() as $method) {
            if ($method->getDeclaringClass()->getName() === $class) {
                $add($method);
            }
        }
    }
    return $spans;
}

/** Writes the coverage report of the unit's files: each one's code lines, the lines that ran and
 * its functions (first and last line, whether they ran). */
function zelvane_save_coverage(): void
{
    global $zelvaneCoverage, $zelvaneCoveredFiles, $zelvaneUnreached, $zelvaneKept;
    if ($zelvaneCoverage === false || !\function_exists('\\pcov\\collect')) {
        return;
    }
    $guided = $zelvaneUnreached !== null;
    if ($guided && $zelvaneKept === []) {
        return;
    }
    $report = [];
    foreach ($guided ? $zelvaneKept : \pcov\collect(\pcov\inclusive, $zelvaneCoveredFiles) as $file => $lines) {
        $code = [];
        $reached = [];
        foreach ($lines as $line => $hit) {
            $code[] = $line;
            if ($hit === true || $hit > 0) {
                $reached[] = $line;
            }
        }
        \sort($code);
        \sort($reached);
        $name = \realpath($file) ?: $file;
        $functions = [];
        foreach (zelvane_function_spans()[$name] ?? [] as [$first, $last]) {
            $ran = false;
            foreach ($reached as $line) {
                $ran = $ran || ($line >= $first && $line <= $last);
            }
            $functions[] = ['first' => $first, 'last' => $last, 'ran' => $ran];
        }
        $report[$name] = ['lines' => $code, 'reached' => $reached, 'functions' => $functions];
    }
    if (!\is_dir($zelvaneCoverage)) {
        @\mkdir($zelvaneCoverage, 0777, true);
    }
    $final = $zelvaneCoverage . ($guided ? '/php-guided-' : '/php-') . \getmypid() . '.json';
    if (@\file_put_contents($final . '.tmp', \json_encode($report)) !== false) {
        @\rename($final . '.tmp', $final);
    }
}

// The inputs of a driver started before they were ready, from its standard input up to the line
// "end"; without that line it stops, having run nothing of the original. Each line is a run of
// inputs: a function's name and the argument lists of its calls, or null and the inputs as they
// are.
function zelvane_waited_inputs(): array
{
    $inputs = [];
    while (($line = \fgets(\STDIN)) !== "end\n") {
        if ($line === false) {
            \fwrite(\STDERR, "the inputs ended before their last line\n");
            exit(2);
        }
        [$fn, $run] = \json_decode($line, true, Codec::DEPTH, JSON_THROW_ON_ERROR);
        if ($fn === null) {
            foreach ($run as $input) {
                $inputs[] = $input;
            }
        } else {
            foreach ($run as $args) {
                $inputs[] = ['fn' => $fn, 'args' => $args];
            }
        }
    }
    return $inputs;
}
}
