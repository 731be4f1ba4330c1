@file:Suppress("unused")
package p

import java.util.List

var counter = 0
val fixed = 1

fun sum(a: Int, b: Int) = a + b
fun typed(a: Int, b: Int): Int = a + b
internal fun hidden() {}
private fun secret() {}
@Deprecated("private use") fun annotated(xs: List<Int>, m: Map<String, List<Int>>): String? = null
fun String.shout(): String = uppercase()
suspend fun String.load(): String = this
inline fun twice(f: () -> Unit) { f() }
fun <T> generic(x: T): T = x
fun tick(): Int { counter++; return counter }
fun hidesCounter(counter: Int): Int { return counter + 1 }
fun localCounter(): Int { val counter = 1; return counter }
fun lateLocal(): Int { val x = counter; val counter = 2; return x + counter }
fun readsFixed(): Int = fixed
fun parse(s: String): Int = s.length
fun parse(s: String, radix: Int): Int = s.length
fun chars(c: Char): Long = 1
fun spread(vararg xs: Int): Int = 0
fun env(): String = System.getenv("HOME") ?: ""
fun push(xs: MutableList<Int>): Int { xs.add(1); println(xs); return 0 }

object Config {
  var size = 0
  fun a() {}
  @JvmStatic fun b(): Int = this.size * 2
  @JvmStatic fun c(other: Config): Int = 1
}

class Repo {
  companion object {
    var hits = 0
    @JvmStatic fun make(): Int = hits
  }
  object Cache {
    @JvmStatic fun get(key: String): String = key
  }
  fun instance() {}
}

fun lambdaHides(): Int { return listOf(1).map { counter -> counter + 1 }.size }
fun qualified(): Int = p.Repo.Companion.hits + Repo.hits
fun settings(): String { return Settings.getInstance().theme() }
fun savesTwice(path: String) { Store.save(path); Store.save(path); println(path) }
fun vague(a: Int) = if (a > 0) a else -a
