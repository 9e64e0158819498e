package dev.corvid.maven;

import java.io.File;
import java.io.IOException;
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

import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;

/**
 * Packs the project's jar, its runtime dependencies and the configured
 * settings into Corvid launchers: {@code target/NAME.exe} from the Windows
 * launcher and, when one is configured, {@code target/NAME} from the Linux
 * launcher. corvid-pack does the packing; this goal only assembles its
 * command line, so every value is checked by corvid-pack's own rules and a
 * refusal fails the build with corvid-pack's own message.
 */
@Mojo(name = "pack", defaultPhase = LifecyclePhase.PACKAGE,
      requiresDependencyResolution = ResolutionScope.RUNTIME, threadSafe = true)
public final class PackMojo extends AbstractMojo {
    private static final String JARS_PACKAGE = "package";
    private static final String JARS_LIB = "lib";

    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    /** A Windows launcher of a Corvid build (corvid.exe, 32 or 64 bit). */
    @Parameter(property = "corvid.windowsLauncher")
    private File windowsLauncher;

    /** The Linux launcher of a Corvid build; packed beside the .exe when set. */
    @Parameter(property = "corvid.linuxLauncher")
    private File linuxLauncher;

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
        List<File> jarFiles = CorvidPack.applicationJars(project, "pack");
        File pack = CorvidPack.find(corvidPack, windowsLauncher, linuxLauncher);
        Path target = outputDirectory.toPath();
        Path windowsOut = target.resolve(name + ".exe");
        Path linuxOut = target.resolve(name);
        try {
            Files.createDirectories(target);
            // A failed pack must not leave an earlier build's launchers
            // looking like this build's result.
            Files.deleteIfExists(windowsOut);
            if (linuxLauncher != null) Files.deleteIfExists(linuxOut);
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
            if (windowsLauncher != null) {
                Path out = work.resolve(windowsOut.getFileName());
                runCorvidPack(pack, windowsLauncher, out, jarFiles, true);
                moves.put(out, windowsOut);
            }
            if (linuxLauncher != null) {
                Path out = work.resolve(linuxOut.getFileName());
                runCorvidPack(pack, linuxLauncher, out, jarFiles, false);
                moves.put(out, linuxOut);
            }
            if (JARS_LIB.equals(jars)) copyToLib(target.resolve("lib"), jarFiles);
            List<Path> moved = new ArrayList<>();
            try {
                for (Map.Entry<Path, Path> move : moves.entrySet()) {
                    moveIntoPlace(move.getKey(), move.getValue());
                    moved.add(move.getValue());
                }
            } catch (IOException e) {
                // Both launchers or neither.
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

    private void checkParameters() throws MojoExecutionException {
        if (windowsLauncher == null && linuxLauncher == null) {
            throw new MojoExecutionException(
                "corvid: no launcher to pack: set <windowsLauncher> (corvid.exe) and/or <linuxLauncher> (corvid)");
        }
        if (name == null || name.isEmpty() || name.equals(".") || name.equals("..") || name.indexOf('/') >= 0
                || name.indexOf('\\') >= 0 || name.indexOf('\0') >= 0) {
            throw new MojoExecutionException("corvid: <name> '" + name + "' is not a plain file name");
        }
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
