package corvid.e2e;

import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Random;

/** Writes numbered lines of random length (a fixed seed) to System.out and,
 *  now and then, System.err, then ends as asked: args are the number of
 *  bytes, the seed and "return", "exit" or "throw". Each line is
 *  "L<number> <length> <letters>", the letters a function of the number,
 *  so a reader can check every line on its own. As a service's application
 *  the end "wait" notes "written" in the journal and waits for the stop
 *  call main("stop"). */
public final class LogWriter {
    private static volatile boolean stopped;

    public static void main(String[] args) throws InterruptedException {
        if (args[0].equals("stop")) {
            System.out.println("stop call");
            stopped = true;
            return;
        }
        long total = Long.parseLong(args[0]);
        Random random = new Random(Long.parseLong(args[1]));
        String end = args[2];
        Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("hook ran")));
        int number = write(total, random, 0);
        System.out.println("lines " + number);
        if (end.equals("pause")) {
            // The journal's "paused", then as much again once the file
            // "go" is there beside it.
            Journal.note("paused");
            Path go = Paths.get(System.getProperty("journal"), "go");
            for (int i = 0; i < 6000 && !Files.exists(go); i++) Thread.sleep(10);
            number = write(total, random, number);
            System.out.println("lines " + number);
        }
        if (end.equals("exit")) System.exit(3);
        if (end.equals("throw")) throw new IllegalStateException("thrown after " + number + " lines");
        if (end.equals("wait")) {
            Journal.note("written");
            for (int i = 0; i < 6000 && !stopped; i++) Thread.sleep(10);
            System.out.println("returned");
        }
    }

    private static int write(long total, Random random, int number) {
        StringBuilder line = new StringBuilder();
        for (long written = 0; written < total; number++) {
            int length = 1 + random.nextInt(random.nextInt(20) == 0 ? 20000 : 400);
            line.setLength(0);
            line.append('L').append(number).append(' ').append(length).append(' ');
            for (int i = 0; i < length; i++) line.append((char) ('a' + (number + i) % 26));
            PrintStream stream = random.nextInt(10) == 0 ? System.err : System.out;
            stream.println(line);
            written += line.length() + 1;
        }
        return number;
    }
}
