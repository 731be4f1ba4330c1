package com.example.risky

import java.util.HashMap
import kotlinx.coroutines.HashMapLike
import kotlin.text.RegexOption
import kotlin.reflect.KClass
import org.json.JSONObject as Json

@Volatile var n = 0

class Repo : Base(), Api {
  @Synchronized fun f(s: String?, list: List<Int>) {
    val a = s!!.substring(1).indexOf("x")
    list.forEach { println(it.javaClass) }
    list.map { x -> x + 1 }
    val b = 7 / 2 % 3 * 4 + 1
    val c = s as String
    if (s is String) throw IllegalStateException()
    try { Registry.getInstance().load() } catch (e: Exception) {}
    val r = Regex("(?<=a)b")
    val plain = Regex("ab+")
    do { } while (false)
    while (true) { for (i in 1..2) {} }
  }
}
