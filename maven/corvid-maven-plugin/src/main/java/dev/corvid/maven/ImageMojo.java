package dev.corvid.maven;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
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
 * Makes the application's images with corvid-pack --image: a folder with
 * the packed launcher, the project's jar and runtime dependencies in
 * {@code lib/} and a private Java runtime, configured with relative paths.
 * {@code target/image/linux/NAME} from the Linux launcher (its runtime made
 * with the JDK's jlink unless one is given), {@code target/image/windows/NAME}
 * from the Windows launcher(s) with the Windows runtime given; each also as
 * .zip and .tar.gz, the Linux one as a Debian package and the Windows one as
 * an MSI when asked for.
 */
@Mojo(name = "image", defaultPhase = LifecyclePhase.PACKAGE,
      requiresDependencyResolution = ResolutionScope.RUNTIME, threadSafe = true)
public final class ImageMojo extends AbstractMojo {
    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    /** The Linux launcher of a Corvid build: makes the Linux image. */
    @Parameter(property = "corvid.linuxLauncher")
    private File linuxLauncher;

    /** A Windows console launcher (corvid.exe): makes the Windows image. */
    @Parameter(property = "corvid.windowsLauncher")
    private File windowsLauncher;

    /** The windowed launcher of the same Windows build (corvidw.exe), beside the console one as NAMEw.exe. */
    @Parameter(property = "corvid.windowedLauncher")
    private File windowedLauncher;

    /** corvid-pack itself; when unset, found beside the launchers. */
    @Parameter(property = "corvid.pack")
    private File corvidPack;

    /** The launchers' and the packages' name. */
    @Parameter(property = "corvid.name", defaultValue = "${project.artifactId}")
    private String name;

    /** The Linux image's runtime: {@code jlink} (default) or the folder of a Linux runtime to copy. */
    @Parameter(property = "corvid.runtime", defaultValue = "jlink")
    private String runtime;

    /** The folder of a Windows runtime of the Windows launcher's bitness, copied into the Windows image. */
    @Parameter(property = "corvid.windowsRuntime")
    private File windowsRuntime;

    /** The JDK whose jlink and jdeps make the runtime; default JAVA_HOME, then jlink on PATH. */
    @Parameter(property = "corvid.jdk")
    private File jdk;

    /** Modules added to those jdeps finds, comma-separated. */
    @Parameter(property = "corvid.addModules")
    private String addModules;

    /** Slot fields and their values, each passed as --set FIELD=VALUE after the derived ones. */
    @Parameter
    private Map<String, String> settings;

    /** An icon for the Windows launchers (--icon). */
    @Parameter(property = "corvid.icon")
    private File icon;

    /** Whether the Windows launchers get version information from the project's coordinates. */
    @Parameter(property = "corvid.versionInfo", defaultValue = "true")
    private boolean versionInfo;

    /** Whether each image is also written as NAME-VERSION-SYSTEM.zip and .tar.gz. */
    @Parameter(property = "corvid.archives", defaultValue = "true")
    private boolean archives;

    /** Whether the Linux image is also written as a Debian package, NAME_VERSION.deb. */
    @Parameter(property = "corvid.deb", defaultValue = "false")
    private boolean deb;

    /** Whether the Windows image is also written as an MSI, NAME-VERSION.msi. */
    @Parameter(property = "corvid.msi", defaultValue = "false")
    private boolean msi;

    /** The Debian package's maintainer, "Name &lt;address&gt;". */
    @Parameter(property = "corvid.maintainer")
    private String maintainer;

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
        if (linuxLauncher == null && windowsLauncher == null) {
            throw new MojoExecutionException("corvid: no launcher for an image: set <linuxLauncher> (corvid) "
                                             + "and/or <windowsLauncher> (corvid.exe)");
        }
        if (windowsLauncher == null && windowedLauncher != null) {
            throw new MojoExecutionException("corvid: <windowedLauncher> goes beside <windowsLauncher>, "
                                             + "which is not set");
        }
        if (windowsLauncher != null && windowsRuntime == null) {
            throw new MojoExecutionException("corvid: the Windows image needs <windowsRuntime>, the folder of a "
                                             + "Windows Java runtime (jlink makes runtimes for this machine only)");
        }
        List<File> jarFiles = CorvidPack.applicationJars(project, "image");
        File pack = CorvidPack.find(corvidPack, linuxLauncher, windowsLauncher);
        Path target = outputDirectory.toPath();
        String version = project.getVersion();
        if (linuxLauncher != null) {
            List<String> command = imageCommand(pack, target, "linux", jarFiles);
            command.add("--launcher");
            command.add(linuxLauncher.getPath());
            command.add("--runtime");
            command.add(runtime);
            if ("jlink".equals(runtime)) addJlinkOptions(command);
            if (deb) addPackage(command, "--deb", target.resolve(name + "_" + version + ".deb"), version);
            runImage(command, target, "linux");
        }
        if (windowsLauncher != null) {
            List<String> command = imageCommand(pack, target, "windows", jarFiles);
            command.add("--launcher");
            command.add(windowsLauncher.getPath());
            if (windowedLauncher != null) {
                command.add("--launcher");
                command.add(windowedLauncher.getPath());
            }
            command.add("--runtime");
            command.add(windowsRuntime.getPath());
            if (icon != null) {
                command.add("--icon");
                command.add(icon.getPath());
            }
            if (msi) addPackage(command, "--msi", target.resolve(name + "-" + version + ".msi"), null);
            runImage(command, target, "windows");
        }
    }

    private void addJlinkOptions(List<String> command) {
        if (jdk != null) {
            command.add("--jdk");
            command.add(jdk.getPath());
        }
        if (addModules != null && !addModules.isBlank()) {
            command.add("--add-modules");
            command.add(addModules.replaceAll("\\s+", ""));
        }
    }

    private void addPackage(List<String> command, String option, Path out, String version) {
        command.add(option);
        command.add(out.toString());
        if (version != null) {
            command.add("--version");
            command.add(version);
        }
        // The MSI names the Windows launcher's CompanyName as its manufacturer.
        if (version != null && maintainer != null && !maintainer.isBlank()) {
            command.add("--maintainer");
            command.add(maintainer);
        }
        String description = CorvidPack.oneLine(project.getDescription());
        if (!description.isEmpty()) {
            command.add("--description");
            command.add(description);
        }
    }

    // corvid-pack --image --name NAME --jar ... --set ... --zip/--tar-gz for
    // one system's image below target/image/SYSTEM.
    private List<String> imageCommand(File pack, Path target, String system, List<File> jarFiles) {
        List<String> command = new ArrayList<>();
        command.add(pack.getPath());
        command.add("--image");
        command.add(target.resolve("image").resolve(system).resolve(name).toString());
        command.add("--name");
        command.add(name);
        for (File jar : jarFiles) {
            command.add("--jar");
            command.add(jar.getPath());
        }
        Map<String, String> values = new LinkedHashMap<>();
        if ("windows".equals(system) && versionInfo) values.putAll(CorvidPack.versionSettings(project, name, getLog()));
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
        if (archives) {
            String stem = name + "-" + project.getVersion() + "-" + system;
            command.add("--zip");
            command.add(target.resolve(stem + ".zip").toString());
            command.add("--tar-gz");
            command.add(target.resolve(stem + ".tar.gz").toString());
        }
        return command;
    }

    // An image of an earlier build is replaced: corvid-pack makes a new
    // folder only, and removes what it made when it fails.
    private void runImage(List<String> command, Path target, String system)
            throws MojoExecutionException, MojoFailureException {
        Path folder = target.resolve("image").resolve(system).resolve(name);
        try {
            Files.createDirectories(folder.getParent());
        } catch (IOException e) {
            throw new MojoExecutionException("corvid: cannot prepare " + folder.getParent() + ": " + e.getMessage(), e);
        }
        CorvidPack.deleteTree(folder, getLog());
        CorvidPack.run(command, "making the " + system + " image", getLog());
        getLog().info("corvid: wrote " + folder);
    }
}
