package zelvane;

import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * The line probes of the original's classes as a record runs them. Each measured class calls
 * {@link #hit} with its probe's number at the start of every line; the first call of each number
 * appends it to "jvm-hits-PID.txt" in the folder the "zelvane.coverage" property names, at once, so
 * that a run stopped for a case that ran too long still leaves what it ran behind.
 *
 * <p>In a guided run (ZELVANE_UNREACHED_PROBES names a file of the probes of the lines no
 * recorded case ran, one a line) the probes a case meets are gathered instead, and {@link #endCase}
 * tells whether they include an unreached one: only such a case's probes are appended, and they
 * count as reached from then on.
 */
public final class ZelvaneCoverage {
    private static boolean[] seen = new boolean[0];
    private static FileOutputStream out;
    private static boolean failed;
    // A guided run's unreached probes (null otherwise), how many are left, the probes of the case
    // running and those appended already.
    private static boolean[] unreached;
    private static int left;
    private static int[] caseProbes = new int[64];
    private static int caseCount;
    private static boolean[] written = new boolean[0];

    static {
        String listed = System.getenv("ZELVANE_UNREACHED_PROBES");
        if (listed != null) {
            boolean[] probes = new boolean[0];
            try {
                for (String line : Files.readAllLines(Paths.get(listed), StandardCharsets.US_ASCII)) {
                    if (line.isEmpty()) continue;
                    int probe = Integer.parseInt(line.trim());
                    if (probe < 0) continue;
                    if (probe >= probes.length) probes = Arrays.copyOf(probes, Math.max(probe + 1, probes.length * 2));
                    if (!probes[probe]) left++;
                    probes[probe] = true;
                }
            } catch (IOException | RuntimeException e) {
                probes = new boolean[0];
                left = 0;
            }
            unreached = probes;
        }
    }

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
        if (unreached != null) {
            if (caseCount == caseProbes.length) caseProbes = Arrays.copyOf(caseProbes, caseCount * 2);
            caseProbes[caseCount++] = probe;
            return;
        }
        append(Integer.toString(probe));
    }

    private static void append(String probes) {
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
            out.write((probes + "\n").getBytes(StandardCharsets.US_ASCII));
        } catch (IOException | RuntimeException e) {
            failed = true;
        }
    }

    /**
     * Ends a case of a guided run: whether it met a probe no case had met, whose probes are then
     * appended and reached from now on. Null outside a guided run.
     */
    public static synchronized Boolean endCase() {
        if (unreached == null) return null;
        boolean[] known = seen;
        boolean reached = false;
        for (int i = 0; i < caseCount && !reached; i++) {
            int probe = caseProbes[i];
            reached = probe < unreached.length && unreached[probe];
        }
        StringBuilder kept = reached ? new StringBuilder() : null;
        for (int i = 0; i < caseCount; i++) {
            int probe = caseProbes[i];
            known[probe] = false;
            if (!reached) continue;
            if (probe < unreached.length && unreached[probe]) {
                unreached[probe] = false;
                left--;
            }
            if (probe >= written.length) written = Arrays.copyOf(written, Math.max(probe + 1, written.length * 2 + 64));
            if (written[probe]) continue;
            written[probe] = true;
            if (kept.length() > 0) kept.append('\n');
            kept.append(probe);
        }
        caseCount = 0;
        if (kept != null && kept.length() > 0) append(kept.toString());
        return reached;
    }

    /** Whether a guided run has met every probe it was given. */
    public static synchronized boolean allReached() {
        return unreached != null && left == 0;
    }
}
