<?php
namespace App\Util;

function __toString() {}
function variadic(int ...$xs) {}
function callback(callable $cb) {}
function closure(\Closure $cb) {}
function object(DateTime $d) {}
function returns_object(): Money {}
function nullable_int(): ?int { return 1; }
function by_ref(array &$xs) { $xs[] = 1; }
/**
 * Sums the values.
 * @param int[] $xs the values
 * @param array<string, int> $m
 * @param list<int|string> $l
 * @param array<array-key, int> $k
 * @return float
 */
function doc_types(array $xs, int $ys, array $m, array $l, array $k): array { return []; }
function defaults($n = 5, $s = 'a', $b = TRUE, $x = 1.5, $y = [], $z = null, int $i = null, ?int $j = null, $big = 9223372036854775808) {}
function generator() { yield 1; }
function prints($x) { echo $x; }
function env() { return getenv('HOME'); }
function &by_ref_return() { static $x; return $x; }
function slug(string $s, int $max = 80): string { return $s; }
