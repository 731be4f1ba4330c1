namespace Zelvane {
if (!\class_exists(Codec::class, false)) {
    /**
     * Turns PHP values into JSON and back, with one-key markers for what JSON cannot hold. A PHP
     * string is bytes: one that is not UTF-8 travels as {"$bytes": [...]}.
     */
    final class Codec
    {
        public const FLAGS = JSON_PRESERVE_ZERO_FRACTION | JSON_THROW_ON_ERROR
            | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE;
        public const DEPTH = 100000;

        public static function enc($v)
        {
            if (\is_string($v)) {
                if (\preg_match('//u', $v) === 1) {
                    return $v;
                }
                return ['$bytes' => \array_values(\unpack('C*', $v))];
            }
            if (\is_float($v)) {
                if (\is_nan($v)) {
                    return ['$num' => 'NaN'];
                }
                if (\is_infinite($v)) {
                    return ['$num' => $v > 0 ? 'Infinity' : '-Infinity'];
                }
                if ($v == 0.0 && \fdiv(1.0, $v) < 0) {
                    return ['$num' => '-0'];
                }
                return $v;
            }
            if (\is_array($v)) {
                $out = [];
                foreach ($v as $key => $item) {
                    $out[$key] = self::enc($item);
                }
                return $out;
            }
            if (\is_object($v)) {
                return ['$object' => \get_class($v)];
            }
            if (\is_resource($v) || \gettype($v) === 'resource (closed)') {
                return ['$resource' => \get_resource_type($v)];
            }
            return $v;
        }

        public static function dec($v)
        {
            if (!\is_array($v)) {
                return $v;
            }
            if (\count($v) === 1 && \array_key_exists('$num', $v)) {
                switch ($v['$num']) {
                    case 'NaN':
                        return NAN;
                    case 'Infinity':
                        return INF;
                    case '-Infinity':
                        return -INF;
                    case '-0':
                        return -0.0;
                }
            }
            if (\count($v) === 1 && \array_key_exists('$undefined', $v)) {
                return null;
            }
            if (\count($v) === 1 && \array_key_exists('$bytes', $v)) {
                $bytes = self::bytes($v['$bytes']);
                if ($bytes !== null) {
                    return $bytes;
                }
            }
            $out = [];
            foreach ($v as $key => $item) {
                $out[$key] = self::dec($item);
            }
            return $out;
        }

        /** The string of a `$bytes` payload; null unless it is a list of integers 0..255. */
        private static function bytes($items): ?string
        {
            if (!\is_array($items)) {
                return null;
            }
            $at = 0;
            foreach ($items as $key => $item) {
                if ($key !== $at++ || !\is_int($item) || $item < 0 || $item > 255) {
                    return null;
                }
            }
            return $items === [] ? '' : \pack('C*', ...$items);
        }

        public static function json($v): string
        {
            return \json_encode(self::enc($v), self::FLAGS);
        }

        /** The exception an error text "<Class>: <message>" names, else a RuntimeException. */
        public static function error(string $message): \Throwable
        {
            $pattern = '/^\\\\?([A-Za-z_][A-Za-z0-9_]*(?:\\\\[A-Za-z_][A-Za-z0-9_]*)*): (.*)$/s';
            if (\preg_match($pattern, $message, $m)
                && \class_exists($m[1]) && \is_subclass_of($m[1], \Throwable::class)) {
                try {
                    return new $m[1]($m[2]);
                } catch (\Throwable $ignored) {
                }
            }
            return new \RuntimeException($message);
        }
    }
}
}
