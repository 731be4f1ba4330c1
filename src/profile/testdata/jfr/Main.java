package com.acme;

import java.util.ArrayList;
import java.util.List;

public class Main {
    static final class Token {
        final String text;
        Token(String text) { this.text = text; }
        int weight() {
            int w = 0;
            for (int i = 0; i < text.length(); i++) {
                w = w * 31 + text.charAt(i);
            }
            return w;
        }
    }

    static List<Token> tokenize(String s) {
        List<Token> out = new ArrayList<>();
        for (String part : s.split(" ")) {
            out.add(new Token(part));
        }
        return out;
    }

    static long score(String line) {
        long total = 0;
        for (Token t : tokenize(line)) {
            total += t.weight();
        }
        return total;
    }

    public static void main(String[] args) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 2000; i++) sb.append("word").append(i).append(' ');
        String line = sb.toString();
        long sum = 0;
        long end = System.nanoTime() + 600_000_000L;
        while (System.nanoTime() < end) {
            sum += List.of(line).stream().mapToLong(l -> score(l)).sum();
        }
        System.out.println(sum);
    }
}
