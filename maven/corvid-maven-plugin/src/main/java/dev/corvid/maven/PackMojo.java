package dev.corvid.maven;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

import org.apache.maven.model.Plugin;
import org.apache.maven.model.PluginExecution;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecution;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;
import org.codehaus.plexus.util.xml.Xpp3Dom;

/**
 * Packs the project's jar, its runtime dependencies and the configured
 * settings into Corvid launchers: {@code target/NAME.exe} from the Windows
 * launcher, {@code target/NAME} from the Linux launcher, and each of
 * {@code <launchers>} (32-bit, 64-bit, windowed, Linux) under its own name,
 * all in one execution. corvid-pack does the packing; this goal only
 * assembles its command line, so every value is checked by corvid-pack's own
 * rules and a refusal fails the build with corvid-pack's own message.
 */
@Mojo(name = "pack", defaultPhase = LifecyclePhase.PACKAGE,
      requiresDependencyResolution = ResolutionScope.RUNTIME, threadSafe = true)
public final class PackMojo extends AbstractMojo {
    private static final String JARS_PACKAGE = "package";
    private static final String JARS_LIB = "lib";


    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    @Parameter(defaultValue = "${mojoExecution}", readonly = true, required = true)
    private MojoExecution mojoExecution;

    /** A Windows launcher of a Corvid build (corvid.exe, 32 or 64 bit); empty: none. */
    @Parameter(property = "corvid.windowsLauncher")
    private String windowsLauncher;

    /** The Linux launcher of a Corvid build; packed beside the .exe when set; empty: none. */
    @Parameter(property = "corvid.linuxLauncher")
    private String linuxLauncher;

    /** More launchers, each packed under its own name: {@code <launcher><file>F</file><out>N</out></launcher>}. */
    @Parameter
    private List<Launcher> launchers;

    /** corvid-pack itself; when unset, found beside the launchers. */
    @Parameter(property = "corvid.pack")
    private File corvidPack;

    /** The launchers' file name: NAME.exe and NAME in the build directory. */
    @Parameter(property = "corvid.name", defaultValue = "${project.artifactId}")
    private String name;

    /**
     * {@code package}: the jars go inside the launchers (--package), the
     * project's jar first. {@code lib}: they are copied into
     * {@code lib/} beside the launchers, which get {@code ClassPath=lib}.
     */
    @Parameter(property = "corvid.jars", defaultValue = JARS_PACKAGE)
    private String jars;

    /** Slot fields and their values, each passed as --set FIELD=VALUE after the derived ones. */
    @Parameter
    private Map<String, String> settings;

    /** An icon for the Windows launcher (--icon). */
    @Parameter(property = "corvid.icon")
    private File icon;

    /** Whether the Windows launcher gets version information from the project's coordinates. */
    @Parameter(property = "corvid.versionInfo", defaultValue = "true")
    private boolean versionInfo;

    @Parameter(defaultValue = "${project.build.directory}", readonly = true, required = true)
    private File outputDirectory;

    @Parameter(property = "corvid.skip", defaultValue = "false")
    private boolean skip;

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("corvid: skipped");
            return;
        }
        checkParameters();
        List<Target> targets = targets();
        List<File> jarFiles = CorvidPack.applicationJars(project, "pack");
        File pack = findCorvidPack(targets);
        Path target = outputDirectory.toPath();
        try {
            Files.createDirectories(target);
            // A failed pack must not leave an earlier build's launchers
            // looking like this build's result.
            for (Target t : targets) Files.deleteIfExists(target.resolve(t.out));
        } catch (IOException e) {
            throw new MojoExecutionException("corvid: cannot prepare " + target + ": " + e.getMessage(), e);
        }
        Path work = null;
        try {
            // The launchers are packed into a folder of their own below the
            // build directory under their final names (corvid-pack compares
            // packaged names with OUT's), then moved into place together.
            work = Files.createTempDirectory(target, ".corvid-pack-");
            Map<Path, Path> moves = new LinkedHashMap<>();
            for (Target t : targets) {
                Path out = work.resolve(t.out);
                runCorvidPack(pack, t.launcher, out, jarFiles, t.windows);
                moves.put(out, target.resolve(t.out));
            }
            if (JARS_LIB.equals(jars)) copyToLib(target.resolve("lib"), jarFiles);
            List<Path> moved = new ArrayList<>();
            try {
                for (Map.Entry<Path, Path> move : moves.entrySet()) {
                    moveIntoPlace(move.getKey(), move.getValue());
                    moved.add(move.getValue());
                }
            } catch (IOException e) {
                // Every launcher or none.
                for (Path done : moved) Files.deleteIfExists(done);
                throw e;
            }
            for (Path done : moved) getLog().info("corvid: wrote " + done);
        } catch (IOException e) {
            throw new MojoExecutionException("corvid: " + e.getMessage(), e);
        } finally {
            if (work != null) CorvidPack.deleteTree(work, getLog());
        }
    }

    // One launcher to pack: the built one, the packed one's file name in the
    // build directory, and whether it is a Windows launcher.
    private static final class Target {
        final File launcher;
        final String out;
        final boolean windows;

        Target(File launcher, String out, boolean windows) {
            this.launcher = launcher;
            this.out = out;
            this.windows = windows;
        }
    }

    // An empty element (<linuxLauncher/>) switches that launcher off. Maven
    // fills an execution's empty element from the plugin's configuration, so
    // the execution as the project's own POM writes it is asked too.
    private boolean isOff(String parameter, String path) {
        return path == null || path.isBlank() || emptiedByExecution(parameter);
    }

    private boolean emptiedByExecution(String parameter) {
        if (mojoExecution == null || mojoExecution.getPlugin() == null || project.getOriginalModel() == null
                || project.getOriginalModel().getBuild() == null) {
            return false;
        }
        String key = mojoExecution.getPlugin().getKey();
        PluginExecution execution = null;
        for (Plugin plugin : project.getOriginalModel().getBuild().getPlugins()) {
            if (key.equals(plugin.getKey())) execution = plugin.getExecutionsAsMap().get(mojoExecution.getExecutionId());
        }
        if (execution == null || !(execution.getConfiguration() instanceof Xpp3Dom)) return false;
        Xpp3Dom given = ((Xpp3Dom) execution.getConfiguration()).getChild(parameter);
        return given != null && given.getChildCount() == 0 && (given.getValue() == null || given.getValue().isBlank());
    }

    private File resolved(String path) {
        File file = new File(path);
        return file.isAbsolute() || project.getBasedir() == null ? file : new File(project.getBasedir(), path);
    }

    // A Windows launcher begins with "MZ"; what can't be read is left to
    // corvid-pack to refuse, and taken by its name meanwhile.
    private static boolean isWindowsLauncher(File file) {
        try (InputStream in = Files.newInputStream(file.toPath())) {
            byte[] head = in.readNBytes(2);
            return head.length == 2 && head[0] == 'M' && head[1] == 'Z';
        } catch (IOException e) {
            return file.getName().toLowerCase(Locale.ROOT).endsWith(".exe");
        }
    }

    private List<Target> targets() throws MojoExecutionException {
        List<Target> targets = new ArrayList<>();
        if (!isOff("windowsLauncher", windowsLauncher)) {
            targets.add(new Target(resolved(windowsLauncher), name + ".exe", true));
        }
        if (!isOff("linuxLauncher", linuxLauncher)) targets.add(new Target(resolved(linuxLauncher), name, false));
        if (launchers != null) {
            for (Launcher l : launchers) {
                if (l == null || l.getFile() == null || l.getFile().getPath().isEmpty()) continue;
                boolean windows = isWindowsLauncher(l.getFile());
                String out = l.getOut() == null || l.getOut().isBlank() ? (windows ? name + ".exe" : name) : l.getOut();
                checkPlainName("<out> of <launcher> " + l.getFile(), out);
                targets.add(new Target(l.getFile(), out, windows));
            }
        }
        if (targets.isEmpty()) {
            throw new MojoExecutionException("corvid: no launcher to pack: set <windowsLauncher> (corvid.exe), "
                                             + "<linuxLauncher> (corvid) or <launchers>");
        }
        // Windows compares file names without regard to case.
        Map<String, File> seen = new TreeMap<>(String.CASE_INSENSITIVE_ORDER);
        for (Target t : targets) {
            File earlier = seen.put(t.out, t.launcher);
            if (earlier != null) {
                throw new MojoExecutionException("corvid: " + earlier + " and " + t.launcher + " would both be "
                                                 + "packed into " + t.out + ": give each <launcher> its own <out>");
            }
        }
        return targets;
    }

    private static void checkPlainName(String what, String name) throws MojoExecutionException {
        if (name == null || name.isEmpty() || name.equals(".") || name.equals("..") || name.indexOf('/') >= 0
                || name.indexOf('\\') >= 0 || name.indexOf('\0') >= 0) {
            throw new MojoExecutionException("corvid: " + what + " '" + name + "' is not a plain file name");
        }
    }

    private void checkParameters() throws MojoExecutionException {
        checkPlainName("<name>", name);
        if (!JARS_PACKAGE.equals(jars) && !JARS_LIB.equals(jars)) {
            throw new MojoExecutionException("corvid: <jars> '" + jars + "' is neither '" + JARS_PACKAGE + "' nor '"
                                             + JARS_LIB + "'");
        }
        // corvid-pack takes the main class from the manifest of the first
        // packaged jar; copied into lib/, no jar is packaged to take it from.
        if (JARS_LIB.equals(jars) && (settings == null || (!settings.containsKey("MainClass")
                                                           && !settings.containsKey("MainJar")))) {
            throw new MojoExecutionException("corvid: <jars>lib</jars> needs <MainClass> (or <MainJar>) in "
                                             + "<settings>: only a packaged jar gives corvid-pack its Main-Class");
        }
    }

    private File findCorvidPack(List<Target> targets) throws MojoExecutionException {
        if (corvidPack != null) return corvidPack;
        boolean windowsHost = File.separatorChar == '\\';
        String[] names = windowsHost ? new String[] {"corvid-pack.exe", "corvid-pack"}
                                     : new String[] {"corvid-pack", "corvid-pack.exe"};
        List<String> tried = new ArrayList<>();
        // Beside the Windows launchers first, then beside the Linux ones.
        List<File> folders = new ArrayList<>();
        for (boolean windows : new boolean[] {true, false}) {
            for (Target t : targets) {
                File folder = t.launcher.getAbsoluteFile().getParentFile();
                if (t.windows == windows && !folders.contains(folder)) folders.add(folder);
            }
        }
        for (File folder : folders) {
            for (String n : names) {
                File candidate = new File(folder, n);
                // A Windows program is of no use to a Linux build and the other way round.
                if (windowsHost != n.endsWith(".exe")) continue;
                if (candidate.isFile() && candidate.canExecute()) return candidate;
                tried.add(candidate.getPath());
            }
        }
        throw new MojoExecutionException("corvid: corvid-pack not found (tried " + String.join(", ", tried)
                                         + "): set <corvidPack>");
    }

    private void runCorvidPack(File pack, File launcher, Path out, List<File> jarFiles, boolean windows)
            throws MojoExecutionException, MojoFailureException {
        List<String> command = new ArrayList<>();
        command.add(pack.getPath());
        command.add("--launcher");
        command.add(launcher.getPath());
        command.add("--out");
        command.add(out.toString());
        Map<String, String> values = new LinkedHashMap<>();
        if (JARS_PACKAGE.equals(jars)) {
            for (File jar : jarFiles) {
                command.add("--package");
                command.add(jar.getPath());
            }
            // The packaged jars join the class path after its configured
            // entries; the shipped entries are placeholders.
            values.put("ClassPath", "");
        } else {
            values.put("ClassPath", "lib");
        }
        if (windows && icon != null) {
            command.add("--icon");
            command.add(icon.getPath());
        }
        if (windows && versionInfo) values.putAll(CorvidPack.versionSettings(project, name, getLog()));
        if (settings != null) {
            for (Map.Entry<String, String> e : new TreeMap<>(settings).entrySet()) {
                values.remove(e.getKey());
                values.put(e.getKey(), e.getValue() == null ? "" : e.getValue());
            }
        }
        for (Map.Entry<String, String> e : values.entrySet()) {
            command.add("--set");
            command.add(e.getKey() + "=" + e.getValue());
        }
        CorvidPack.run(command, "packing " + launcher, getLog());
    }

    private void copyToLib(Path lib, List<File> jarFiles) throws IOException {
        Files.createDirectories(lib);
        Set<String> names = new HashSet<>();
        for (File jar : jarFiles) {
            names.add(jar.getName());
            Files.copy(jar.toPath(), lib.resolve(jar.getName()), StandardCopyOption.REPLACE_EXISTING,
                       StandardCopyOption.COPY_ATTRIBUTES);
        }
        // ClassPath=lib takes every jar in the folder: one a dependency no
        // longer needs would stay on the class path.
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(lib)) {
            for (Path entry : entries) {
                String n = entry.getFileName().toString();
                String lower = n.toLowerCase(Locale.ROOT);
                if ((lower.endsWith(".jar") || lower.endsWith(".zip")) && !names.contains(n)) {
                    getLog().info("corvid: removing " + entry + " (no longer a runtime dependency)");
                    Files.delete(entry);
                }
            }
        }
    }

    private static void moveIntoPlace(Path from, Path to) throws IOException {
        try {
            Files.move(from, to, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } catch (AtomicMoveNotSupportedException e) {
            Files.move(from, to, StandardCopyOption.REPLACE_EXISTING);
        }
    }
}
