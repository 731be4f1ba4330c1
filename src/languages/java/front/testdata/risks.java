package com.acme.risky;

import static java.util.regex.Pattern.compile;
import java.util.concurrent.*;
import java.util.HashMap;
import java.util.HashMap.Entry;
import java.lang.reflect.Method;
import com.acme.model.Order;

public class Risky extends Base implements Runnable {
    static int counter;
    static final int MAX = 3;
    private volatile int x;

    public synchronized void run() {
        int r = a / b;
        int m = a % b;
        long p = a * b;
        int s = x << 2;
        int u = x >>> 1;
        int plain = a + b;
        Object o = null;
        String t = (String) o;
        if (o instanceof String) {
            t.charAt(0);
            t.substring(1);
        }
        try {
            throw new IllegalStateException();
        } catch (RuntimeException e) {
            o.getClass();
        }
        synchronized (this) {
            for (int i = 0; i < 3; i++) {
                while (true) {
                    break;
                }
            }
        }
        do { } while (false);
        for (String item : items) { }
        Runnable r2 = () -> { for (;;) { } };
        items.forEach(System.out::println);
        Map<String, Integer> h = new java.util.HashMap<>();
        Map<String, Integer> l = new LinkedHashMap<>();
        Set<String> hs = new HashSet<>();
        "a,b".split(",");
        t.split("\\d+");
        t.matches("(?=x).*");
        t.split(sep);
        Pattern.compile(prefix + "x");
        t.replaceAll();
        Config.getInstance().get();
        getInstance();
        this.getInstance();
        t.hashCode();
    }
}
