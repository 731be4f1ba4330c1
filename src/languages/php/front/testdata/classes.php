<?php
declare(strict_types=1);

namespace App\Util;

use const Config\LIMIT;

// One class alone in its file: its static methods are exported.
final class Text
{
    private function tidy() {}
    private static function hidden() {}
    protected static function guarded() {}
    public function instance_method_is_not_exported() {}

    public static function slug(string $s, int $max = 80): string { return $s; }
    public static function &ref() { static $x; return $x; }
    static function make(): self { return new self(); }
}
