package corvid.e2e;

/**
 * Arms the journal, buffers its rows, then ends as its argument says:
 * "throw" throws from main, "return" returns.
 */
public class Unlucky {
    public static void main(String[] args) throws Exception {
        Journal.arm("main");
        Journal.bufferRows();
        if (args.length > 0 && args[0].equals("throw")) throw new IllegalStateException("unlucky main");
    }
}
