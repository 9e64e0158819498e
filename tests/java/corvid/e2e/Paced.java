package corvid.e2e;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Prints "A 0" to "A N-1" on System.out. Given a folder, a count and a
 *  step, it pauses after every step lines: it makes the file "at-K" in the
 *  folder and waits (at most a minute) until the test makes "go-K". Given
 *  only "short", it prints one line and returns. */
public final class Paced {
    public static void main(String[] args) throws Exception {
        if (args[0].equals("short")) {
            System.out.println("short start");
            return;
        }
        Path folder = Paths.get(args[0]);
        int count = Integer.parseInt(args[1]);
        int step = Integer.parseInt(args[2]);
        for (int i = 0; i < count; i++) {
            System.out.println("A " + i);
            int done = i + 1;
            if (done % step == 0 && done < count) {
                int pause = done / step;
                Files.createFile(folder.resolve("at-" + pause));
                Path go = folder.resolve("go-" + pause);
                for (int t = 0; t < 6000 && !Files.exists(go); t++) Thread.sleep(10);
            }
        }
    }
}
