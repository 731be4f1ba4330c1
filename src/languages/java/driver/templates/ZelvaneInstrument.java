package zelvane;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;
import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassVisitor;
import org.objectweb.asm.ClassWriter;
import org.objectweb.asm.Handle;
import org.objectweb.asm.Label;
import org.objectweb.asm.MethodVisitor;
import org.objectweb.asm.Opcodes;

/**
 * Puts line probes into the classes of the unit's source files, so that a record of the original
 * measures which of its lines ran: every line a method's line table names calls
 * ZelvaneCoverage.hit with a number of its own before its first instruction, and nothing else
 * changes. Arguments: the sources file (one "package/File.java" or "package/File.kt" a line, a tab
 * and the file's path after it), the class folder or jar to read, and the folder the measured
 * classes and "probes.txt" are written to. "probes.txt" holds a line "M file-index name" for each
 * measured method, followed by a line "P probe line" for each of its probes.
 */
public final class ZelvaneInstrument {
    private static final String COVERAGE = "zelvane/ZelvaneCoverage";

    private final List<String> keys = new ArrayList<>();
    private final StringBuilder probes = new StringBuilder();
    private int nextProbe;

    private ZelvaneInstrument() {}

    public static void main(String[] argv) throws IOException {
        ZelvaneInstrument instrument = new ZelvaneInstrument();
        for (String line : Files.readAllLines(Paths.get(argv[0]), StandardCharsets.UTF_8)) {
            int tab = line.indexOf('\t');
            instrument.keys.add(tab < 0 ? line : line.substring(0, tab));
        }
        Path input = Paths.get(argv[1]);
        Path output = Paths.get(argv[2]);
        if (Files.isDirectory(input)) {
            List<Path> classes = new ArrayList<>();
            try (Stream<Path> walk = Files.walk(input)) {
                walk.filter(p -> p.toString().endsWith(".class") && Files.isRegularFile(p)).sorted().forEach(classes::add);
            }
            for (Path file : classes) {
                if (instrument.mayHold(input.relativize(file).toString().replace('\\', '/'))) {
                    instrument.measure(Files.readAllBytes(file), output);
                }
            }
        } else {
            try (JarFile jar = new JarFile(input.toFile())) {
                List<JarEntry> entries = new ArrayList<>();
                for (Enumeration<JarEntry> all = jar.entries(); all.hasMoreElements(); ) {
                    JarEntry entry = all.nextElement();
                    if (!entry.isDirectory() && entry.getName().endsWith(".class")
                            && instrument.mayHold(entry.getName())) entries.add(entry);
                }
                entries.sort((a, b) -> a.getName().compareTo(b.getName()));
                for (JarEntry entry : entries) {
                    try (InputStream in = jar.getInputStream(entry)) {
                        instrument.measure(in.readAllBytes(), output);
                    }
                }
            }
        }
        Files.write(output.resolve("probes.txt"), instrument.probes.toString().getBytes(StandardCharsets.UTF_8));
    }

    // Whether the class file of this path may come from one of the unit's source files: one in
    // the package of a key, or any where a key has no package. The library a Kotlin jar holds is
    // passed over unread.
    private boolean mayHold(String path) {
        if (path.startsWith("META-INF/")) return false;
        int slash = path.lastIndexOf('/');
        String folder = slash < 0 ? "" : path.substring(0, slash + 1);
        for (String key : keys) {
            int end = key.lastIndexOf('/');
            if (end < 0 || key.substring(0, end + 1).equals(folder)) return true;
        }
        return false;
    }

    // The index of the unit's source file that compiled the class, or -1: the key of its package
    // and source file name, or else the one key of that file name.
    private int sourceIndex(ClassReader reader) {
        String[] source = new String[1];
        reader.accept(new ClassVisitor(Opcodes.ASM9) {
            @Override
            public void visitSource(String file, String debug) {
                source[0] = file;
            }
        }, ClassReader.SKIP_CODE | ClassReader.SKIP_FRAMES);
        if (source[0] == null) return -1;
        String name = reader.getClassName();
        int slash = name.lastIndexOf('/');
        int found = keys.indexOf((slash < 0 ? "" : name.substring(0, slash + 1)) + source[0]);
        if (found >= 0) return found;
        for (int i = 0; i < keys.size(); i++) {
            String key = keys.get(i);
            if (key.equals(source[0]) || key.endsWith("/" + source[0])) {
                if (found >= 0) return -1;
                found = i;
            }
        }
        return found;
    }

    private void measure(byte[] bytes, Path output) throws IOException {
        ClassReader reader;
        int file;
        try {
            reader = new ClassReader(bytes);
            file = sourceIndex(reader);
        } catch (RuntimeException e) {
            return;
        }
        if (file < 0) return;
        StringBuilder listed = new StringBuilder();
        int first = nextProbe;
        byte[] measured;
        try {
            ClassWriter writer = new ClassWriter(reader, ClassWriter.COMPUTE_MAXS);
            reader.accept(new ClassVisitor(Opcodes.ASM9, writer) {
                @Override
                public MethodVisitor visitMethod(int access, String name, String descriptor, String signature,
                        String[] exceptions) {
                    MethodVisitor next = super.visitMethod(access, name, descriptor, signature, exceptions);
                    if ((access & (Opcodes.ACC_ABSTRACT | Opcodes.ACC_NATIVE)) != 0) return next;
                    listed.append("M ").append(file).append(' ').append(name).append('\n');
                    return new LineProbes(next, listed);
                }
            }, 0);
            measured = writer.toByteArray();
        } catch (RuntimeException e) {
            // A class the probes would make too large, or one this ASM cannot read, runs as it is.
            nextProbe = first;
            return;
        }
        probes.append(listed);
        Path target = output.resolve(reader.getClassName() + ".class");
        Files.createDirectories(target.getParent());
        Files.write(target, measured);
    }

    // Calls the probe of each line before the line's first instruction, after the label and the
    // stack map frame at its start, so that a jump to the line runs it too.
    private final class LineProbes extends MethodVisitor {
        private final StringBuilder listed;
        private final Map<Integer, Integer> byLine = new HashMap<>();
        private int pending = -1;

        LineProbes(MethodVisitor next, StringBuilder listed) {
            super(Opcodes.ASM9, next);
            this.listed = listed;
        }

        @Override
        public void visitLineNumber(int line, Label start) {
            super.visitLineNumber(line, start);
            pending = line;
        }

        private void probe() {
            if (pending < 0) return;
            int line = pending;
            pending = -1;
            Integer probe = byLine.get(line);
            if (probe == null) {
                probe = nextProbe++;
                byLine.put(line, probe);
                listed.append("P ").append(probe).append(' ').append(line).append('\n');
            }
            super.visitLdcInsn(probe);
            super.visitMethodInsn(Opcodes.INVOKESTATIC, COVERAGE, "hit", "(I)V", false);
        }

        @Override
        public void visitInsn(int opcode) {
            probe();
            super.visitInsn(opcode);
        }

        @Override
        public void visitIntInsn(int opcode, int operand) {
            probe();
            super.visitIntInsn(opcode, operand);
        }

        @Override
        public void visitVarInsn(int opcode, int var) {
            probe();
            super.visitVarInsn(opcode, var);
        }

        @Override
        public void visitTypeInsn(int opcode, String type) {
            probe();
            super.visitTypeInsn(opcode, type);
        }

        @Override
        public void visitFieldInsn(int opcode, String owner, String name, String descriptor) {
            probe();
            super.visitFieldInsn(opcode, owner, name, descriptor);
        }

        @Override
        public void visitMethodInsn(int opcode, String owner, String name, String descriptor, boolean isInterface) {
            probe();
            super.visitMethodInsn(opcode, owner, name, descriptor, isInterface);
        }

        @Override
        public void visitInvokeDynamicInsn(String name, String descriptor, Handle bootstrap, Object... arguments) {
            probe();
            super.visitInvokeDynamicInsn(name, descriptor, bootstrap, arguments);
        }

        @Override
        public void visitJumpInsn(int opcode, Label label) {
            probe();
            super.visitJumpInsn(opcode, label);
        }

        @Override
        public void visitLdcInsn(Object value) {
            probe();
            super.visitLdcInsn(value);
        }

        @Override
        public void visitIincInsn(int var, int increment) {
            probe();
            super.visitIincInsn(var, increment);
        }

        @Override
        public void visitTableSwitchInsn(int min, int max, Label dflt, Label... labels) {
            probe();
            super.visitTableSwitchInsn(min, max, dflt, labels);
        }

        @Override
        public void visitLookupSwitchInsn(Label dflt, int[] keys, Label[] labels) {
            probe();
            super.visitLookupSwitchInsn(dflt, keys, labels);
        }

        @Override
        public void visitMultiANewArrayInsn(String descriptor, int dimensions) {
            probe();
            super.visitMultiANewArrayInsn(descriptor, dimensions);
        }
    }
}
