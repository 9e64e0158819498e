package dev.corvid.maven;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

import org.apache.maven.artifact.Artifact;
import org.apache.maven.model.Organization;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugin.logging.Log;
import org.apache.maven.project.MavenProject;

/**
 * What the goals share: finding corvid-pack, the project's jars, the
 * version information from the project, and running corvid-pack so that a
 * refusal fails the build with corvid-pack's own message.
 */
final class CorvidPack {
    // corvid-pack's version keys take up to four dotted numbers, each a
    // 16-bit field of the fixed version information.
    private static final Pattern LEADING_VERSION = Pattern.compile("^\\d+(?:\\.\\d+){0,3}");

    private CorvidPack() {}

    /** The given corvid-pack, else the one beside the first launcher that has one. */
    static File find(File corvidPack, File... launchers) throws MojoExecutionException {
        if (corvidPack != null) return corvidPack;
        boolean windowsHost = File.separatorChar == '\\';
        String[] names = windowsHost ? new String[] {"corvid-pack.exe", "corvid-pack"}
                                     : new String[] {"corvid-pack", "corvid-pack.exe"};
        List<String> tried = new ArrayList<>();
        for (File launcher : launchers) {
            if (launcher == null) continue;
            File folder = launcher.getAbsoluteFile().getParentFile();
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

    // The project's own jar first (its manifest may name the main class),
    // then the runtime class path in Maven's resolution order.
    static List<File> applicationJars(MavenProject project, String goal) throws MojoExecutionException {
        List<File> files = new ArrayList<>();
        File own = project.getArtifact() == null ? null : project.getArtifact().getFile();
        if (own == null || !own.isFile()) {
            throw new MojoExecutionException("corvid: the project's jar is not built (packaging '"
                                             + project.getPackaging() + "'): run the " + goal
                                             + " goal in the package phase of a jar project");
        }
        files.add(own);
        for (Artifact a : project.getArtifacts()) {
            if (a.getArtifactHandler() != null && !a.getArtifactHandler().isAddedToClasspath()) continue;
            if (a.getFile() == null) {
                throw new MojoExecutionException("corvid: the dependency " + a + " has no resolved file");
            }
            files.add(a.getFile());
        }
        return files;
    }

    /** Runs command (corvid-pack first); its lines go to the build log, a failure fails the build. */
    static void run(List<String> command, String what, Log log) throws MojoExecutionException, MojoFailureException {
        checkEncodable(command);
        log.debug("corvid: " + String.join(" ", command));
        String output;
        int code;
        try {
            Process process = new ProcessBuilder(command).redirectErrorStream(true)
                                                         .redirectInput(ProcessBuilder.Redirect.PIPE).start();
            process.getOutputStream().close();
            output = readAll(process.getInputStream());
            code = process.waitFor();
        } catch (IOException e) {
            throw new MojoExecutionException("corvid: cannot run " + command.get(0) + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new MojoExecutionException("corvid: interrupted while running " + command.get(0), e);
        }
        String text = output.strip();
        if (code != 0) {
            throw new MojoFailureException("corvid-pack failed (exit code " + code + ") " + what
                                           + (text.isEmpty() ? "" : ":\n" + text));
        }
        for (String line : text.split("\\R")) {
            if (!line.isEmpty()) log.info(line);
        }
    }

    // On POSIX hosts the JVM encodes a child's arguments in its file-name
    // encoding, replacing what it can't encode by '?': refuse instead of
    // packing a silently different value.
    private static void checkEncodable(List<String> command) throws MojoExecutionException {
        if (File.separatorChar == '\\') return;  // Windows passes the UTF-16 text itself
        String encoding = System.getProperty("sun.jnu.encoding");
        Charset charset;
        try {
            charset = encoding == null ? Charset.defaultCharset() : Charset.forName(encoding);
        } catch (RuntimeException e) {
            return;
        }
        if (charset.equals(StandardCharsets.UTF_8)) return;
        CharsetEncoder encoder = charset.newEncoder();
        for (String argument : command) {
            if (!encoder.canEncode(argument)) {
                throw new MojoExecutionException("corvid: '" + argument + "' can't be passed to corvid-pack in this "
                                                 + "JVM's file-name encoding " + charset
                                                 + ": run Maven in a UTF-8 locale (e.g. LANG=C.UTF-8)");
            }
        }
    }

    // FileVersion and ProductVersion from the leading numbers of the
    // project's version, the texts from its name, description and
    // organisation. Given settings win over these.
    static Map<String, String> versionSettings(MavenProject project, String name, Log log) {
        Map<String, String> values = new LinkedHashMap<>();
        String version = project.getVersion();
        Matcher m = LEADING_VERSION.matcher(version == null ? "" : version);
        if (m.find()) {
            String numbers = m.group();
            boolean fits = true;
            for (String part : numbers.split("\\.")) fits &= part.length() <= 5 && Integer.parseInt(part) <= 65535;
            if (fits) {
                values.put("FileVersion", numbers);
                values.put("ProductVersion", numbers);
            } else {
                log.warn("corvid: version " + version + " has a number above 65535: no FileVersion or "
                         + "ProductVersion from it");
            }
        }
        String productName = oneLine(project.getName());
        if (productName.isEmpty()) productName = project.getArtifactId();
        values.put("ProductName", productName);
        String description = oneLine(project.getDescription());
        values.put("FileDescription", description.isEmpty() ? productName : description);
        Organization organization = project.getOrganization();
        String company = organization == null ? "" : oneLine(organization.getName());
        if (!company.isEmpty()) {
            values.put("CompanyName", company);
            String year = oneLine(project.getInceptionYear());
            values.put("LegalCopyright", "Copyright " + (year.isEmpty() ? "" : year + " ") + company);
        }
        values.put("OriginalFilename", name + ".exe");
        values.put("InternalName", name);
        return values;
    }

    // POM texts are often indented over several lines; no slot takes a line break.
    static String oneLine(String text) {
        return text == null ? "" : text.strip().replaceAll("\\s+", " ");
    }

    static void deleteTree(Path root, Log log) {
        if (!Files.exists(root)) return;
        try (Stream<Path> walk = Files.walk(root)) {
            walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            log.warn("corvid: cannot remove " + root + ": " + e.getMessage());
        }
    }

    private static String readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        in.transferTo(bytes);
        return bytes.toString(StandardCharsets.UTF_8);
    }
}
