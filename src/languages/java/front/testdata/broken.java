public class Broken {
    void f() {
        int q = a / b;
        if (x {
    }
}
