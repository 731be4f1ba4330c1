package zelvane;

import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The line probes of the original's classes as a record runs them. Each measured class calls
 * {@link #hit} with its probe's number at the start of every line; the first call of each number
 * appends it to "jvm-hits-PID.txt" in the folder the "zelvane.coverage" property names, at once, so
 * that a run stopped for a case that ran too long still leaves what it ran behind.
 */
public final class ZelvaneCoverage {
    private static boolean[] seen = new boolean[0];
    private static FileOutputStream out;
    private static boolean failed;

    private ZelvaneCoverage() {}

    public static void hit(int probe) {
        boolean[] known = seen;
        if (probe < known.length && known[probe]) return;
        mark(probe);
    }

    private static synchronized void mark(int probe) {
        boolean[] known = seen;
        if (probe >= known.length) known = Arrays.copyOf(known, Math.max(probe + 1, known.length * 2 + 64));
        if (known[probe]) return;
        known[probe] = true;
        seen = known;
        if (failed) return;
        try {
            if (out == null) {
                String folder = System.getProperty("zelvane.coverage");
                if (folder == null) {
                    failed = true;
                    return;
                }
                out = new FileOutputStream(folder + "/jvm-hits-" + ProcessHandle.current().pid() + ".txt", true);
            }
            out.write((probe + "\n").getBytes(StandardCharsets.US_ASCII));
        } catch (IOException | RuntimeException e) {
            failed = true;
        }
    }
}
