package corvid.e2e;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/**
 * A single-instance application that takes later starts' arguments: main
 * says "ready", then waits until it has been handed the number of requests
 * its first argument names, and prints each one as it came (every argument
 * and the folder, with their UTF-16 units).
 */
public class Opener {
    private static final List<String> received = new ArrayList<>();

    public static void open(String[] args, String workingFolder) {
        StringBuilder line = new StringBuilder();
        line.append("folder=").append(workingFolder).append(' ').append(codes(workingFolder));
        for (String arg : args) line.append(" | [").append(arg).append("] ").append(codes(arg));
        synchronized (received) {
            received.add(line.toString());
            received.notifyAll();
        }
    }

    public static void fail(String[] args, String workingFolder) {
        throw new IllegalStateException("handler failed for " + args.length);
    }

    private static String codes(String text) {
        StringBuilder codes = new StringBuilder();
        for (char c : text.toCharArray()) codes.append(String.format("%04x", (int) c));
        return codes.toString();
    }

    public static void main(String[] args) throws Exception {
        int expected = Integer.parseInt(args[0]);
        PrintStream out = new PrintStream(System.out, true, "UTF-8");
        out.println("ready");
        synchronized (received) {
            while (received.size() < expected) received.wait();
            for (String line : received) out.println(line);
        }
    }
}
