namespace Zelvane {
final class {{zelvane:native_class}}
{
    private static $ffi = null;

    public static function call(string $name, array $args)
    {
        try {
            $json = Codec::json($args);
        } catch (\JsonException $e) {
            // Strings cross as bytes; what JSON still cannot carry (a key that is not UTF-8)
            // does not fit the call.
            throw new \TypeError(
                "zelvane: an argument of `$name` does not fit the port's JSON: " . $e->getMessage(),
                0,
                $e
            );
        }
        if (self::$ffi === null) {
            if (!\extension_loaded('ffi')) {
                throw new \RuntimeException(
                    'zelvane: this PHP has no FFI extension, which the Rust port is called through'
                );
            }
            switch (PHP_OS_FAMILY) {
                case 'Darwin':
                    $file = '{{zelvane:library_macos}}';
                    break;
                case 'Windows':
                    $file = '{{zelvane:library_windows}}';
                    break;
                default:
                    $file = '{{zelvane:library_other}}';
            }
            try {
                self::$ffi = \FFI::cdef(
                    'char *zelvane_call(const char *name, const char *args); void zelvane_free(char *ptr);',
                    __DIR__ . '/' . $file
                );
            } catch (\FFI\Exception $e) {
                if (\strpos($e->getMessage(), 'ffi.enable') === false) {
                    throw $e;
                }
                throw new \RuntimeException(
                    'zelvane: PHP refused FFI under ' . PHP_SAPI . ' (ffi.enable=' . \ini_get('ffi.enable')
                    . '). Outside the CLI the default ffi.enable=preload allows FFI only in preloaded'
                    . ' scripts: set ffi.enable=true in the php.ini of this SAPI to call the Rust port.',
                    0,
                    $e
                );
            }
        }
        $raw = self::$ffi->zelvane_call($name, $json);
        if ($raw === null) {
            throw new \RuntimeException("zelvane: no answer from `$name`");
        }
        try {
            $text = \FFI::string($raw);
        } finally {
            self::$ffi->zelvane_free($raw);
        }
        $answer = \json_decode($text, true, Codec::DEPTH, JSON_THROW_ON_ERROR);
        if (\array_key_exists('ok', $answer)) {
            return Codec::dec($answer['ok']);
        }
        if (\array_key_exists('panic', $answer)) {
            throw new \Error('Rust panic: ' . $answer['panic']);
        }
        throw Codec::error((string) ($answer['error'] ?? ''));
    }
}
}
