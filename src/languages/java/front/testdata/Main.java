package com.acme;

import java.util.List;
import java.util.Map;
import java.util.Optional;

public class Main {
    static int count;
    static final int LIMIT = 10;
    private static String name;

    public static int add(int a, int b) {
        return a + b;
    }

    public static String[] words(String text, int[] sizes, int extra[]) {
        return text.split(" ");
    }

    public static Map<String, List<Double>> table(Optional<Integer> limit) {
        return null;
    }

    public static <T> T first(List<T> xs) {
        return xs.get(0);
    }

    public static int sum(int... xs) {
        return 0;
    }

    public static long stamp() {
        return System.currentTimeMillis();
    }

    public static long stampQualified() {
        return java.time.Instant.now().toEpochMilli();
    }

    public static String locale() {
        return Locale.getDefault().toString();
    }

    public static String config() {
        return Config.getInstance().get("x");
    }

    public static int counted() {
        return count + 1;
    }

    public static int shadowed(int count) {
        return count + 1;
    }

    public static int qualified(int count) {
        return Main.count + count;
    }

    public static int limited() {
        return LIMIT;
    }

    public static void sort(List<Integer> xs) {
        Collections.sort(xs);
    }

    public static void shout(String text) {
        System.out.println(text);
    }

    public static int parse(String text) {
        return helper(text);
    }

    public static char initial(String text) {
        return text.charAt(0);
    }

    public static Set<String> tags() {
        return null;
    }

    public int instance() {
        return 0;
    }

    public Main() {
    }

    static int hidden() {
        return 0;
    }

    public static class Nested {
        public static int inner() {
            return 0;
        }
    }
}

class Helper {
    public static int helper() {
        return 0;
    }
}

public class Parser {
    public static long parse(long text) {
        return text;
    }
}
