package corvid.e2e;

/** A class without main whose static initialiser arms the journal. */
public class ArmedNoMain {
    static {
        Journal.arm("static");
    }

    public static void run(String[] args) {}
}
