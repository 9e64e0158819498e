package corvid.e2e;

import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Prints the nice value the process runs with (field 19 of /proc/self/stat),
 * so a test can see which priority the launcher gave it.
 */
public class Niceness {
    public static void main(String[] args) throws Exception {
        String stat = Files.readString(Path.of("/proc/self/stat"));
        // The command name may hold blanks; the fields after it are plain.
        String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
        System.out.println("nice=" + fields[16]);
    }
}
