<?php
// Every construct the PHP risk walk notes, one per line where it can.
namespace App\Risky;

use App\Models\{User, Order as Ord};
use \Monolog\Logger;
use function App\helpers\fmt;

require 'lib/a.php';
require_once __DIR__ . '/b.php';
include $base . '/c.php';
include_once "lib/$name.php";

$n = null;
$q = $a / $b;
$r = $a % $b;
$p = $a * $b ** 2 << 1;
$loose = $a == $b || $a != $b || $a <> $b || ($a <=> $b);
$strict = $a === $b && $a >> 1;
$list = [1, 2, 3];
$old = array(1, 2);
eval('1;');
$name = get_class($n);
\strlen('x');
preg_match('/(?<=a)b/', $s);
preg_match('/ab+/', $s);
preg_match("/$x/", $s);
preg_replace($pattern, '', $s);
preg_match('/a$/', $s);
preg_match('/(?>a)/', $s);
usort($list, fn($a, $b) => $a <=> $b);
$total = intdiv(7, 2);
$s = json_encode($list);
class_alias('A', 'B');
$v = $$dyn;
$ref = new ReflectionClass('A');
$fiber = new Fiber(function () { yield 1; });
foreach ($list as $x) {
  for ($i = 0; $i < 2; $i++) {
    while (false) {}
  }
}
do { } while (false);
try { throw new \Exception('x'); } catch (\Exception $e) {}

class Child extends Base implements Api {
  use Greets;
  public function __get($name) { return null; }
  public function get($name) { return 1; }
}
class OnlyImplements implements Api {}
interface Wide extends Api {}
