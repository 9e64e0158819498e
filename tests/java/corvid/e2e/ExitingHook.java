package corvid.e2e;

/**
 * main registers a shutdown hook that calls System.exit(3) and another that
 * notes "hook" in the journal, then throws.
 */
public class ExitingHook {
    public static void main(String[] args) {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> System.exit(3)));
        Runtime.getRuntime().addShutdownHook(new Thread(() -> Journal.note("hook")));
        throw new IllegalStateException("exiting hook");
    }
}
